// The console's millisecond pause.
#pragma once

namespace varnook {

class Pause {
public:
    virtual ~Pause() = default;
    // Waits `milliseconds`; returns at once for 0. Reads no key.
    virtual void pause_ms(unsigned milliseconds) = 0;
};

}  // namespace varnook

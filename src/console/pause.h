// The console's millisecond pause.
#pragma once

namespace varnook {

class Pause {
public:
    virtual ~Pause() = default;
    // Waits `milliseconds`; returns at once for 0. Reads no key.
    virtual void pause_ms(unsigned milliseconds) = 0;
    // False for a pause that takes no time and keeps no count: one of them
    // or many in a row come to the same.
    virtual bool takes_time() const { return true; }
};

}  // namespace varnook

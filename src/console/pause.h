// The console's millisecond pause.
#pragma once

namespace varnook {

class Pause {
public:
    virtual ~Pause() = default;
    // Waits `milliseconds`; returns at once for 0. Reads no key.
    virtual void pause_ms(unsigned milliseconds) = 0;
    // False for a pause that takes no time (it may still add the time up):
    // pauses in a row may be told as one pause of their sum.
    virtual bool takes_time() const { return true; }
};

}  // namespace varnook

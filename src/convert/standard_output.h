// Standard output shared by the workers of a batch: every input's bytes in
// the inputs' order, written as they come by the input whose turn it is.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "convert/formats/output_sink.h"

namespace varnook {

// An input that is not yet at its turn keeps at most this much of its
// standard output before it waits for its turn.
inline constexpr std::size_t most_held_output = 16 << 20;

class OrderedOutput {
public:
    explicit OrderedOutput(int descriptor) : descriptor_(descriptor) {}

    // Whether input `index` may write now: every input before it is written.
    bool turn_of(std::size_t index);
    // Waits until it is; false when the batch stops first.
    bool wait_for_turn(std::size_t index);
    // The next input's turn.
    void next_turn();
    // Wakes the inputs that wait, for good: the batch stops.
    void stop();

    // Writes `bytes`; false, and every later write left out, once a write failed.
    bool write(std::string_view bytes);
    // The error number of the write that failed, or 0.
    int failure();

private:
    const int descriptor_;
    std::mutex lock_;
    std::condition_variable turned_;
    std::size_t turn_ = 0;
    bool stopped_ = false;
    int failure_ = 0;
};

// One input's standard output: written through at its turn, else kept in
// `held` (and at most most_held_output of it before waiting for the turn).
// What finish() leaves in `held` is for the batch to write at the turn.
class StandardOutputSink final : public OutputSink {
public:
    StandardOutputSink(std::string& bytes, OrderedOutput& output, std::size_t index, std::string& held)
        : OutputSink(bytes), output_(output), index_(index), held_(held) {}

    void pass_on() override;
    void finish();

private:
    void hand_on(bool may_wait);

    OrderedOutput& output_;
    const std::size_t index_;
    std::string& held_;
};

}  // namespace varnook

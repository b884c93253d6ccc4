/*
 * Lets the workers of a batch share one descriptor while their bytes come out in input order. A
 * sink writes straight through once the turn counter reaches its index, and until then collects
 * its bytes in its held string. The counter, the stop flag and the failure are shared under one
 * mutex.
 */
#include "convert/standard_output.h"

#include "convert/output_files.h"
#include "process/write_all.h"

namespace varnook {

bool OrderedOutput::turn_of(std::size_t index) {
    std::lock_guard<std::mutex> guard(lock_);
    return turn_ == index;
}

bool OrderedOutput::wait_for_turn(std::size_t index) {
    std::unique_lock<std::mutex> guard(lock_);
    turned_.wait(guard, [&] { return turn_ == index || stopped_; });
    // Checked again because stop() ends the wait too; an input whose turn has already come still
    // gets true.
    return turn_ == index;
}

void OrderedOutput::next_turn() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++turn_;
    }
    turned_.notify_all();
}

void OrderedOutput::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
    }
    turned_.notify_all();
}

bool OrderedOutput::write(std::string_view bytes) {
    // Only the input at its turn writes: the failure alone is shared.
    if (this->failure() != 0) return false;
    if (bytes.empty()) return true;
    int error = 0;
    if (write_all(descriptor_, bytes, &error)) return true;
    std::lock_guard<std::mutex> guard(lock_);
    failure_ = error;
    return false;
}

int OrderedOutput::failure() {
    std::lock_guard<std::mutex> guard(lock_);
    return failure_;
}

void StandardOutputSink::hand_on(bool may_wait) {
    bool turn = output_.turn_of(index_);
    // Without this wait a slow earlier input could let the held bytes grow past 16 MiB; finish()
    // does not wait and holds whatever is left.
    if (!turn && may_wait && held_.size() + bytes().size() > most_held_output) {
        turn = output_.wait_for_turn(index_);
        if (!turn) {  // the batch stopped: nothing more is written
            held_.clear();
            bytes().clear();
            return;
        }
    }
    if (turn) {
        // The held bytes are older, so they go out first.
        output_.write(held_);
        held_.clear();
        output_.write(bytes());
    } else {
        held_ += bytes();
    }
    bytes().clear();
}

void StandardOutputSink::pass_on() {
    if (bytes().size() >= output_pass_on_bytes) hand_on(true);
}

void StandardOutputSink::finish() { hand_on(false); }

}  // namespace varnook

// Standard output shared by a batch's workers: the inputs' bytes in order,
// and an input that is not at its turn holds no more than its share.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "convert/output_files.h"
#include "convert/standard_output.h"

namespace varnook {
namespace {

std::string read_back(std::FILE* file) {
    std::string bytes;
    std::rewind(file);
    char block[65536];
    for (std::size_t count; (count = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, count);
    return bytes;
}

// Input 1 makes more than it may hold while input 0 is still at work: it
// waits for its turn, and the bytes come out in the inputs' order.
TEST(OrderedOutput, AnInputAfterItsTurnWaitsOnceItHoldsTooMuch) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    OrderedOutput output(::fileno(file));
    const std::size_t later_size = most_held_output + 4 * output_pass_on_bytes;
    std::atomic<bool> later_done{false};
    std::size_t most_held = 0;
    std::string later_held;
    std::thread later([&] {
        std::string bytes;
        StandardOutputSink sink(bytes, output, 1, later_held);
        for (std::size_t made = 0; made < later_size; made += 4096) {
            bytes.append(4096, 'b');
            sink.pass_on();
            most_held = std::max(most_held, later_held.size());
        }
        sink.finish();
        later_done.store(true);
    });

    std::string first_held, bytes;
    StandardOutputSink first(bytes, output, 0, first_held);
    bytes.assign(1000, 'a');
    first.pass_on();  // under the threshold: kept
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(later_done.load());
    bytes.append(output_pass_on_bytes, 'a');
    first.pass_on();  // its turn: written
    first.finish();
    EXPECT_TRUE(first_held.empty());
    output.next_turn();  // what the batch does once input 0 is handed over
    later.join();

    EXPECT_LE(most_held, most_held_output);
    EXPECT_TRUE(later_held.empty());
    const std::string written = read_back(file);
    ASSERT_EQ(written.size(), 1000 + output_pass_on_bytes + later_size);
    EXPECT_EQ(written.find_last_of('a'), 1000 + output_pass_on_bytes - 1);
    EXPECT_EQ(written.find_first_of('b'), 1000 + output_pass_on_bytes);
    EXPECT_EQ(output.failure(), 0);
    std::fclose(file);
}

// A batch that stops wakes the input that waits, which then writes nothing.
TEST(OrderedOutput, AStopReleasesTheWaitingInput) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    OrderedOutput output(::fileno(file));
    std::string held;
    std::thread later([&] {
        std::string bytes;
        StandardOutputSink sink(bytes, output, 1, held);
        for (std::size_t made = 0; made < 2 * most_held_output; made += 65536) {
            bytes.append(65536, 'b');
            sink.pass_on();
        }
        sink.finish();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    output.stop();
    later.join();
    EXPECT_LE(held.size(), most_held_output);
    EXPECT_EQ(read_back(file), "");
    std::fclose(file);
}

}  // namespace
}  // namespace varnook

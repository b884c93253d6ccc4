#include "viewer/console_output.h"

#include <array>
#include <cstring>
#include <cstdint>
#include <span>

#include "console/console.h"
#include "process/text_stream.h"

namespace varnook {
namespace {

// The run is taken out of the buffer before it is written, since the write
// may enter the exit, which closes (and so flushes) the stream.
[[gnu::noinline]] void write_block(TextStream& stream, Console& console) {
    const auto run = stream.pending();
    std::array<std::uint8_t, TextStream::buffer_size> taken;  // only run.size() bytes are read
    // The whole buffer, whose start the run is: a copy of a fixed size is
    // made in a few moves, without a call or a branch on the run's length.
    std::memcpy(taken.data(), run.data(), taken.size());
    stream.mark_empty();
    console.write_bytes(std::span<const std::uint8_t>(taken.data(), run.size()));
}

void transfer_to_console(TextStream& stream, Console& console) {
    const auto run = stream.pending();
    if (run.size() != 1) return write_block(stream, console);
    // The usual run, one byte, taken out without a block to copy it to.
    const std::uint8_t byte = run[0];
    stream.mark_empty();
    console.write_char(byte);
}

}  // namespace

void bind_standard_output(TextStream& output, Console& console) {
    output.routines.transfer = [&console](TextStream& stream) { transfer_to_console(stream, console); };
    output.routines.flush = output.routines.transfer;
    output.routines.close = [&console](TextStream&) { console.release_display(); };
}

}  // namespace varnook

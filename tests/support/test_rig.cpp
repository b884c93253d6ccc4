/*
 * Serves files to a viewer run from memory and reads its screen back as text. Opening a name
 * copies its bytes and gives the new handle an offset of its own, so a name opened twice is read
 * twice from the start. The rig passes the source, arguments and pause to the model run, which its
 * reference members then look into, so those three have to be built before it.
 */
#include "support/test_rig.h"

#include <algorithm>
#include <cerrno>

namespace varnook::testing {

int FakeSource::open_read_only(const std::string& name, int& error) {
    ++opens;
    const auto found = files.find(name);
    if (found == files.end()) {
        error = ENOENT;
        return -1;
    }
    contents_.push_back(found->second);
    offsets_.push_back(0);
    // Slot 0 belongs to standard input, so the first file opened is handle 1.
    return static_cast<int>(contents_.size() - 1);
}

long FakeSource::read(int handle, std::uint8_t* buffer, std::size_t size, int& error) {
    ++reads;
    if (reads == fail_read_number) {
        error = EIO;
        return -1;
    }
    const std::string& data = handle == 0 ? standard_input : contents_.at(handle);
    std::size_t& offset = offsets_.at(handle);
    // With piece at 128, 300 bytes arrive as 128, 128, 44 and then 0, the end of input. The inner
    // min keeps the subtraction from wrapping should the string have become shorter than the
    // offset.
    const std::size_t count = std::min({size, piece, data.size() - std::min(offset, data.size())});
    std::copy_n(data.begin() + static_cast<long>(offset), count, buffer);
    offset += count;
    return static_cast<long>(count);
}

namespace {

ModelRunOptions rig_options(int columns, int rows, Pause& pause) {
    ModelRunOptions options;
    options.columns = columns;
    options.rows = rows;
    options.pause = &pause;
    return options;
}

}  // namespace

Rig::Rig(std::vector<std::string> arguments_in, int columns, int rows)
    : arguments(std::move(arguments_in)),
      model(source, arguments, rig_options(columns, rows, pause)),
      frame(model.frame),
      display(model.display),
      console(model.console),
      viewer(model.viewer) {}

std::string Rig::row_text(int row) const {
    std::string text;
    for (int column = 0; column < console.grid().columns(); ++column) {
        text += static_cast<char>(cell(column, row).character);
    }
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the text is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace varnook::testing

#include "convert/canvas/source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "viewer/model_run.h"

namespace varnook {

ModelSource::ModelSource(const std::uint8_t* data, std::size_t size, bool unix_lines)
    : data_(data), size_(size), unix_lines_(unix_lines) {}

ModelSource::ModelSource(int descriptor, std::uint64_t limit, bool unix_lines)
    : descriptor_(descriptor), left_(limit), block_(64 * 1024), unix_lines_(unix_lines) {}

int ModelSource::open_read_only(const std::string&, int& failure) {
    failure = ENOENT;
    return -1;
}

bool ModelSource::fill() {
    if (descriptor_ < 0 || left_ == 0 || error != 0) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, block_.size()));
    for (;;) {
        const ssize_t count = ::read(descriptor_, block_.data(), want);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = errno;
            return false;
        }
        if (count == 0) {
            left_ = 0;
            return false;
        }
        left_ -= static_cast<std::uint64_t>(count);
        data_ = block_.data();
        size_ = static_cast<std::size_t>(count);
        offset_ = 0;
        return true;
    }
}

long ModelSource::read(int, std::uint8_t* buffer, std::size_t size, int&) {
    std::size_t count = 0;
    while (count < size) {
        if (lf_owed_) {
            buffer[count++] = 10;
            lf_owed_ = false;
            after_cr_ = false;
            continue;
        }
        if (offset_ == size_ && !fill()) break;
        if (!unix_lines_) {
            const std::size_t take = std::min(size - count, size_ - offset_);
            std::memcpy(buffer + count, data_ + offset_, take);
            offset_ += take;
            count += take;
            continue;
        }
        const std::uint8_t byte = data_[offset_++];
        if (byte == 10 && !after_cr_) {
            buffer[count++] = 13;
            lf_owed_ = true;
            continue;
        }
        after_cr_ = byte == 13;
        buffer[count++] = byte;
    }
    return static_cast<long>(count);
}

}  // namespace varnook

namespace varnook {
namespace {

// Notes whether the reader asked for more once the source had ended.
class EndWatch final : public ByteSource {
public:
    explicit EndWatch(ByteSource& source) : source_(source) {}
    int open_read_only(const std::string& name, int& error) override { return source_.open_read_only(name, error); }
    long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) override {
        const long count = source_.read(handle, buffer, size, error);
        if (count == 0) reached_end = true;
        return count;
    }
    bool reached_end = false;

private:
    ByteSource& source_;
};

}  // namespace

bool viewer_stops_before_end(ByteSource& source) {
    EndWatch watch(source);
    ModelRunOptions options;
    options.columns = 1;
    options.rows = 1;
    options.title = TitleLine::left_out;
    ModelRun run(watch, {convert_program}, options);
    run.display.keep_written = false;
    run.display.each_write = false;  // only where the reading stops is looked at
    run.run();
    return !watch.reached_end;
}

}  // namespace varnook

// The input stream's end rules, against a model of them. A fake source hands
// out what the fuzz input scripts for each read request (a piece, an end, a
// failure, with any bytes and many 26s), and the fuzz input's calls of at_end
// and read_byte go to the stream and to the model alike. The model holds the
// rules, not the block: bytes come out once and in order; at_end is true
// after a failure, when the source has nothing now, or when the next byte is
// 26, and consumes nothing; read_byte gives 26 when there is no byte; a read
// request, for a whole block of 128, is made only when every byte delivered
// has been taken, at most once a call, and never after a failure; the first
// failure's code stays (EIO when the source gives none).
//
// Input: open options (bit 0 standard input, bit 1 the open fails), the open
// error, the number of scripted read results, the results, then one byte a
// call (bit 0: at_end, else read_byte). A result is a kind byte (0, 1: a
// piece whose length is the next byte, up to 128, of the bytes that follow;
// 2: an end; 3: a failure with the next byte as its error code); after the
// scripted ones every read finds the end.
#include <cerrno>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "process/input_stream.h"

namespace varnook::fuzz {
namespace {

struct Result {
    enum class Kind { piece, end, failure } kind = Kind::end;
    std::vector<std::uint8_t> bytes;
    int error = 0;
};

// Hands out the scripted results in order and checks the requests it gets.
class ScriptedSource final : public ByteSource {
public:
    int open_read_only(const std::string& name, int& error) override {
        ++opens;
        FUZZ_CHECK(name == "input.txt", "opened a name that was never given: " + name);
        if (open_error != 0) {
            error = open_error;
            return -1;
        }
        return opened_handle;
    }

    long read(int handle, std::uint8_t* buffer, std::size_t size, int& error) override {
        FUZZ_CHECK(handle == expected_handle, "read handle " + std::to_string(handle) + ", not " +
                                                  std::to_string(expected_handle));
        FUZZ_CHECK(size == InputStream::buffer_size, "a read request for " + std::to_string(size) + " bytes");
        FUZZ_CHECK(buffer != nullptr, "a read request into no buffer");
        const Result result = next < results.size() ? results[next] : Result{};
        ++next;
        ++reads;
        switch (result.kind) {
            case Result::Kind::piece:
                std::copy(result.bytes.begin(), result.bytes.end(), buffer);
                return static_cast<long>(result.bytes.size());
            case Result::Kind::end: return 0;
            case Result::Kind::failure: error = result.error; return -1;
        }
        return 0;
    }

    std::vector<Result> results;
    std::size_t next = 0;
    int open_error = 0;
    int opened_handle = 5;
    int expected_handle = 0;
    int opens = 0;
    int reads = 0;
};

// The rules as the viewer relies on them, over the same script.
class Model {
public:
    Model(const std::vector<Result>& results, int open_error) : results_(results), error_(open_error) {}

    bool at_end() {
        if (!available()) return true;
        return waiting_.front() == 26;
    }
    std::uint8_t read_byte() {
        if (!available()) return 26;
        const std::uint8_t byte = waiting_.front();
        waiting_.pop_front();
        return byte;
    }
    int error() const { return error_; }
    int reads() const { return reads_; }

private:
    // True when a byte waits, asking the source once when none does.
    bool available() {
        if (error_ != 0) return false;
        if (!waiting_.empty()) return true;
        const Result result = reads_ < static_cast<int>(results_.size()) ? results_[reads_] : Result{};
        ++reads_;
        if (result.kind == Result::Kind::failure) error_ = result.error != 0 ? result.error : EIO;
        waiting_.assign(result.bytes.begin(), result.bytes.end());
        return !waiting_.empty();
    }

    const std::vector<Result>& results_;
    std::deque<std::uint8_t> waiting_;
    int error_;
    int reads_ = 0;
};

}  // namespace

void check_input(FuzzInput& in) {

    const std::uint8_t options = in.byte();
    const bool standard_input = (options & 1) != 0;
    const std::uint8_t error_byte = in.byte();
    const int open_error = (options & 2) != 0 && !standard_input ? 1 + error_byte : 0;

    ScriptedSource source;
    source.open_error = open_error;
    source.expected_handle = standard_input ? 0 : source.opened_handle;
    for (int count = in.byte(); count > 0 && !in.empty(); --count) {
        Result result;
        switch (in.byte() & 3) {
            case 0:
            case 1: {
                result.kind = Result::Kind::piece;
                const auto bytes = in.take(in.byte() % (InputStream::buffer_size + 1));
                result.bytes.assign(bytes.begin(), bytes.end());
                break;
            }
            case 2: result.kind = Result::Kind::end; break;
            case 3:
                result.kind = Result::Kind::failure;
                result.error = in.byte();
                break;
        }
        source.results.push_back(std::move(result));
    }

    std::uint16_t io_error = 0;
    InputStream stream(io_error, source);
    stream.open_input(standard_input ? std::string() : std::string("input.txt"));
    FUZZ_CHECK(source.opens == (standard_input ? 0 : 1), "open requests: " + std::to_string(source.opens));
    FUZZ_CHECK(io_error == open_error, "after the open the error is " + std::to_string(io_error));
    FUZZ_CHECK((stream.mode == StreamMode::input) == (open_error == 0), "the stream's mode after the open");

    Model model(source.results, open_error);
    long call = 0;
    while (!in.empty()) {
        const bool ask_end = (in.byte() & 1) != 0;
        const int reads_before = source.reads;
        const std::string where = "call " + std::to_string(call++);
        if (ask_end) {
            const bool end = stream.at_end();
            FUZZ_CHECK(end == model.at_end(), where + ": at_end is " + std::to_string(end));
        } else {
            const std::uint8_t byte = stream.read_byte();
            const std::uint8_t expected = model.read_byte();
            FUZZ_CHECK(byte == expected, where + ": read_byte gave " + std::to_string(byte) + ", expected " +
                                             std::to_string(expected));
        }
        FUZZ_CHECK(source.reads - reads_before <= 1, where + ": more than one read request");
        FUZZ_CHECK(source.reads == (open_error != 0 ? 0 : model.reads()),
                   where + ": " + std::to_string(source.reads) + " read requests, expected " +
                       std::to_string(model.reads()));
        FUZZ_CHECK(io_error == model.error(), where + ": error " + std::to_string(io_error) + ", expected " +
                                                  std::to_string(model.error()));
        FUZZ_CHECK(stream.position <= stream.filled && stream.filled <= InputStream::buffer_size,
                   where + ": position " + std::to_string(stream.position) + " of " + std::to_string(stream.filled));
    }
}

}  // namespace varnook::fuzz

// Where a writer puts the bytes of one output.
#pragma once

#include <string>

namespace varnook {

// Writers append to bytes(). A sink that passes the bytes on as they come
// (to a file or a pipe) takes what is there at each pass_on(), which a writer
// calls only where it will not go back to what it has written; this one
// keeps the whole output for whoever holds the buffer.
class OutputSink {
public:
    explicit OutputSink(std::string& bytes) : bytes_(bytes) {}
    virtual ~OutputSink() = default;
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    std::string& bytes() { return bytes_; }
    virtual void pass_on() {}

private:
    std::string& bytes_;
};

}  // namespace varnook

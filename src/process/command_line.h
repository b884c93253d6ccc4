// The program's command-line arguments, as the shell handed them over.
#pragma once

#include <string>
#include <vector>

namespace varnook {

class CommandLine {
public:
    CommandLine() = default;
    CommandLine(int argc, const char* const* argv) : arguments_(argv, argv + argc) {}

    // Argument n, whole (blanks and all); 0 is the program's own path. Empty
    // beyond the last argument.
    std::string command_argument(unsigned n) const {
        return n < arguments_.size() ? arguments_[n] : std::string();
    }

private:
    std::vector<std::string> arguments_;
};

}  // namespace varnook

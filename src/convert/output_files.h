// The outputs of a run: their names, and their files, written whole or not
// at all: each goes to a temporary file in its folder and is renamed into
// place. On SIGINT or SIGTERM the temporary files are removed and the
// signal's default action then ends the process.
#pragma once

#include <string>
#include <string_view>

#include "convert/formats/table.h"
#include "convert/inputs.h"
#include "convert/options.h"

namespace varnook {

// Where the outputs of a run go.
class OutputNames {
public:
    explicit OutputNames(const ConvertOptions& options) : options_(options) {}

    // An output's name below -O's folder: the input's (shortened), a page
    // number, the extension.
    static std::string relative_output(const Input& input, const Format& format, int page);
    // The input's name as its outputs take it: a last part too long for a
    // file name once a page number and an extension follow is cut, at a
    // character's start, and ends in '~' and 16 hex digits of a digest of
    // the whole part, so that it stays the same from run to run.
    static std::string output_stem(const std::string& relative);
    // Its path: -o's, or below -O's folder.
    std::string output_path(const Input& input, const Format& format, int page) const;
    // The path of an output of the whole batch: NAME.EXTENSION in -O's folder.
    std::string batch_path(const Format& format) const;
    // Whether the format's outputs are one a page of the all canvas.
    bool split_format(const Format& format) const;
    // False when the outputs go to standard output.
    bool writes_files() const;
    // True with -u when every output of the input is newer than the input.
    bool up_to_date(const Input& input) const;

private:
    const ConvertOptions& options_;
};

// The most writers that can hold a temporary file at once.
inline constexpr int most_output_writers = 256;

// Installs the handlers of SIGINT and SIGTERM that remove the temporary files.
void guard_temporary_files();

// True once SIGINT or SIGTERM has come.
bool ending_by_signal();

// Writes `bytes` to `path` through a temporary file held in `writer`'s slot
// (0 to most_output_writers - 1; one writer a thread). On failure, nothing
// is left behind and `error` says why. A path that names a device or a pipe
// is written directly.
bool write_output_file(int writer, const std::string& path, std::string_view bytes, std::string& error);

}  // namespace varnook

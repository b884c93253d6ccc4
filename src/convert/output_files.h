// The outputs of a run: their names, their folders and their files, written
// whole or not at all. A new file is written as an anonymous file in its
// folder and linked into place once whole and closed (or, where the file
// system cannot, written under a temporary name and renamed); a failed write
// or close leaves what was there. The folders below -O are made, opened
// without following links and listed once, before the workers start.
// A signal that ends the program removes the temporary files first.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/formats/output_sink.h"
#include "convert/formats/table.h"
#include "convert/inputs.h"
#include "convert/options.h"

namespace varnook {

// The paths of a run's outputs below -O, made once before anything is
// written for the check of clashes and the folders to make: each output of
// the batch, and the first output in each format of each input listed
// without a failure (its later pages go to the same folder).
struct OutputPlan {
    std::vector<std::pair<const Format*, std::string>> batch;
    std::vector<std::pair<std::size_t, std::string>> inputs;  // the input's index, the path
};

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
    // The plan of the outputs of `inputs` and of the batch, with -O.
    OutputPlan plan(const std::vector<Input>& inputs) const;
    // Whether the format's outputs are one a page of the all canvas.
    bool split_format(const Format& format) const;
    // False when the outputs go to standard output.
    bool writes_files() const;

private:
    const ConvertOptions& options_;
};

// The most writers that can hold a temporary file at once.
inline constexpr int most_output_writers = 256;

// A sink that passes its bytes on writes them out once this many have come.
inline constexpr std::size_t output_pass_on_bytes = 256 << 10;

// Opens /dev/null on standard input, output and error where they are closed,
// so that no file the run opens can take their numbers.
void keep_standard_descriptors();

// The signals that end the program: HUP, INT, QUIT, TERM, USR1, USR2, ALRM,
// VTALRM, PROF, XCPU and PWR.
sigset_t ending_signals();

// Installs the handlers of the ending signals (but those ignored from the
// start) that remove the temporary files and the progress line, then end the
// program as the signal does; SIGXFSZ is ignored, so that a file over the
// size limit is an error of its own. Threads started later must block
// ending_signals().
void guard_temporary_files();

// True once an ending signal has come.
bool ending_by_signal();

// A folder outputs go to, opened and listed before the workers start.
struct OutputFolder {
    std::string path;        // as given, for messages
    std::string relative;    // below -O's folder ("" for the folder itself)
    int descriptor = -1;     // -1: opened again from -O's folder when used
    std::string failure;     // why nothing can be written in it, or empty
    std::unordered_map<std::string, unsigned char> entries;  // its names and their kinds (DT_*)
};

// Where an output's bytes go.
struct OutputTarget {
    const OutputFolder* folder = nullptr;
    std::string name;        // in the folder
    bool exists = false;     // a name that is replaced: a file, a link, a FIFO, a device
    bool direct = false;     // -o naming a device, a pipe or standard output: written as it is
    int standard = -1;       // -o naming the file open as standard output or error: that descriptor
    bool is_folder = false;
    std::string path;        // the whole path, for a direct write
};

// The folders of a run's outputs: -O's and those below it, or -o's.
class OutputTree {
public:
    OutputTree() = default;
    ~OutputTree();
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    // Makes -O's folder and every folder below it that an output of `plan`
    // goes to (links below it are not followed), and lists them; or looks
    // at -o's file. False with `error` when -O's folder cannot be made or
    // opened.
    bool prepare(const ConvertOptions& options, const OutputPlan& plan, std::string& error);

    // The target of `path`, as OutputNames gives it.
    OutputTarget target(const std::string& path) const;

    // True with -u when every output of the input is newer than the input,
    // taking a split format's outputs to be its first `pages` pages.
    bool up_to_date(const ConvertOptions& options, const Input& input, int pages) const;

    // The descriptor of `folder` for the time of one write (see release());
    // -1 with `failure` (naming the part of its path at fault).
    int acquire(const OutputFolder& folder, std::string& failure) const;
    void release(const OutputFolder& folder, int descriptor) const;

private:
    const OutputFolder* folder_of(const std::string& relative) const;

    std::string prefix_;     // -O's folder and a slash
    int root_ = -1;
    std::map<std::string, OutputFolder> folders_;  // by their path below -O
    std::optional<std::string> single_;            // -o's file
    OutputFolder single_folder_;
    OutputTarget single_target_;
};

// An output file, written as its bytes come and put in place at commit():
// until then no reader sees any of it, and when commit() is not reached
// (or fails) nothing is left.
class FileSink final : public OutputSink {
public:
    // `writer` is the slot of its temporary file (0 to most_output_writers - 1;
    // one writer a thread).
    FileSink(std::string& bytes, const OutputTree& tree, int writer)
        : OutputSink(bytes), tree_(tree), writer_(writer) {}
    ~FileSink() override;

    // Opens the file for `path`; false with `error`.
    bool open(const std::string& path, std::string& error);
    void pass_on() override;
    // Writes the rest and puts the file in place; false with `error`.
    bool commit(std::string& error);

private:
    void write_out();
    void abandon();
    int close_descriptor();  // 0, or the errno of the close
    bool link_anonymous(const char* name);
    void place_anonymous();
    void place_named();

    const OutputTree& tree_;
    const int writer_;
    OutputTarget target_;
    int folder_ = -1;
    int descriptor_ = -1;
    bool anonymous_ = false;  // O_TMPFILE: no name until commit()
    bool named_ = false;      // the temporary name is in the writer's slot
    int failure_ = 0;
};

}  // namespace varnook

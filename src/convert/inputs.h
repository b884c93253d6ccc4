// The inputs of a run: the names on the command line, in a list or below
// folders, and each input's bytes as the model reads them, with its SAUCE
// record.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/formats/sauce.h"

namespace varnook {

// Inputs no larger than this are read whole; larger files are read again
// for each canvas.
inline constexpr std::uint64_t read_whole_limit = 1 << 20;

// An input as it is listed. Its shown name, `relative`, names its outputs
// under -O and its card in the index: the path below the named folder,
// after the folder's own name when several folders are named (as cp -r
// names what it copies), else the base name.
struct Input {
    std::string path;      // what is opened; "-" for standard input
    std::string relative;  // its shown name
    std::string failure;   // found while the inputs were listed
};

// The file of -O's folder that keeps the options of its outputs, for -u.
inline constexpr char options_file[] = ".varnook-options";

// The last part of a path, trailing slashes left out.
std::string base_name(const std::string& path);
// `name` below `folder`.
std::string join(const std::string& folder, const std::string& name);

// The folder outputs go to, which a walk does not enter.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

// What a walk leaves out.
struct WalkRules {
    FolderIdentity outputs;             // the output folder
    bool hidden = false;                // false: names that start with '.' are left out
    std::vector<std::string> excludes;  // globs: one with a '/' matches the path below the
                                        // named folder, one without any part of it
};

// Whether `below` (a path below the named folder) is left out by the globs.
bool excluded(const std::string& below, const std::vector<std::string>& excludes);

// The inputs below `folder`, in byte order of their names: regular files (or
// links to them); folders that are symbolic links are not walked. A folder
// that cannot be read is an input that failed. Each input's shown name is
// `prefix` and its path below `folder`.
void walk(const std::string& folder, const std::string& prefix, const WalkRules& rules, std::vector<Input>& inputs);

// The name a named folder goes by: its last part, or for one such as "." or
// "/" the last part of the folder it is.
std::string folder_name(const std::string& folder);

// The names in the file `list` ("-": standard input), one a line or, with
// `null_separated`, each ended by a NUL.
bool read_name_list(const std::string& list, bool null_separated, std::vector<std::string>& names, std::string& error);

// The input bytes as the model reads them.
struct LoadedInput {
    explicit LoadedInput(std::vector<std::uint8_t>& buffer) : bytes(buffer) { bytes.clear(); }

    int descriptor = -1;
    bool owned = false;
    std::vector<std::uint8_t>& bytes;  // the whole input, when it is read whole
    bool whole = true;
    off_t start = 0;                  // where the data starts in the descriptor
    std::uint64_t data_size = 0;
    std::optional<SauceRecord> sauce;

    ~LoadedInput() {
        if (owned && descriptor >= 0) ::close(descriptor);
    }
    LoadedInput(const LoadedInput&) = delete;
    LoadedInput& operator=(const LoadedInput&) = delete;
};

// The SAUCE record at the end of the file `path`, read alone; none when it
// has none or cannot be read.
std::optional<SauceRecord> read_sauce_record(const std::string& path);

// Opens and reads `path` ("-": standard input) into `input`: whole when it
// is small or not a regular file, else only its trailer; false with `error`
// when it cannot be read, is a folder or is larger than `max_bytes`. A SAUCE
// record is the input's only where the viewer (reading lone line feeds as
// CR LF with `unix_lines`) stops at the byte 26 in front of it; elsewhere
// it is text the viewer shows.
bool load_input(const std::string& path, std::uint64_t max_bytes, bool unix_lines, LoadedInput& input,
                std::string& error);

}  // namespace varnook

/*
 * Finds the inputs of a run and loads them. A walk turns a folder into a sorted list of files,
 * applying the globs and skipping the output folder, and a name list is split into names. Loading
 * opens one input, checks its kind and size, and either reads all its bytes or, for a large
 * regular file, just its tail. Both ways end by settling whether a trailing SAUCE record is
 * metadata or text, which can take a run of the viewer model. Folders and loads that fail are
 * reported through an error string, not thrown.
 */
#include "convert/inputs.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "convert/canvas/source.h"
#include "convert/messages.h"

namespace varnook {

// "a/b//" gives "b". The root "/" gives an empty string, since nothing follows its slash;
// folder_name relies on handling that case.
std::string base_name(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// An empty folder adds no slash, so a walk can start with an empty inner path or an empty prefix.
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool excluded(const std::string& below, const std::vector<std::string>& excludes) {
    for (const std::string& glob : excludes) {
        if (glob.find('/') != std::string::npos) {
            if (::fnmatch(glob.c_str(), below.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0) return true;
            continue;
        }
        // Tries the glob on one part of the path after another: for "a/b.ans" first "a", then
        // "b.ans". A folder's name can therefore exclude what is below it.
        for (std::size_t start = 0;;) {
            const std::size_t slash = below.find('/', start);
            const std::string part = below.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (::fnmatch(glob.c_str(), part.c_str(), FNM_PERIOD) == 0) return true;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    return false;
}

namespace {

// `folder` is the path opened, `below` the same place relative to the named folder, which the
// globs and shown names use. The names are gathered before any recursion, so the folder's iterator
// is closed before a deeper one opens.
void walk_below(const std::string& folder, const std::string& prefix, const std::string& below,
                const WalkRules& rules, std::vector<Input>& inputs) {
    std::vector<std::string> names;
    std::error_code failure;
    for (std::filesystem::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        names.push_back(entry->path().filename().string());
    }
    const std::string shown = below.empty() ? prefix : join(prefix, below);
    // A listing that breaks off partway drops the names already gathered and leaves one failed
    // input for the folder.
    if (failure) {
        inputs.push_back({folder, shown, failure.message()});
        return;
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        // The options a gallery keeps for -u are never an input, even with --hidden.
        if ((!rules.hidden && name.front() == '.') || name == options_file) continue;
        const std::string path = join(folder, name);
        const std::string inner = join(below, name);
        if (excluded(inner, rules.excludes)) continue;
        struct stat link {};
        // A name that is gone since the listing is skipped without a message. lstat does not
        // follow links, so a link to a folder is not entered, and link loops cannot trap the walk.
        if (::lstat(path.c_str(), &link) != 0) continue;
        if (S_ISDIR(link.st_mode)) {
            const FolderIdentity& outputs = rules.outputs;
            // Device and inode identify the output folder by whatever path it is reached.
            if (!(outputs.known && link.st_dev == outputs.device && link.st_ino == outputs.inode)) {
                walk_below(path, prefix, inner, rules, inputs);
            }
            continue;
        }
        struct stat target {};
        // stat follows links, so a link to a regular file counts, while broken links, links to
        // folders, pipes and devices are dropped.
        if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
            inputs.push_back({path, join(prefix, inner), {}});
        }
    }
}

}  // namespace

void walk(const std::string& folder, const std::string& prefix, const WalkRules& rules, std::vector<Input>& inputs) {
    walk_below(folder, prefix, "", rules, inputs);
}

std::string folder_name(const std::string& folder) {
    const std::string name = base_name(folder);
    // A name that says nothing is resolved against the working directory: ".." seen from
    // /home/art/new becomes "art". The root stays "/".
    if (!name.empty() && name != "." && name != ".." && name != "/") return name;
    std::error_code failure;
    const std::string canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(folder), failure).string();
    const std::string resolved = failure ? std::string() : base_name(canonical);
    return resolved.empty() || resolved == "." || resolved == ".." ? std::string("/") : resolved;
}

bool read_name_list(const std::string& list, bool null_separated, std::vector<std::string>& names, std::string& error) {
    const int descriptor = list == "-" ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = shown_name(list) + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, block, sizeof block);
        // A signal that interrupts the read is no error; the read is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = shown_name(list) + ": " + std::strerror(errno);
            // The message is made before the close, which could change errno. Standard input was
            // not opened here and stays open.
            if (descriptor != STDIN_FILENO) ::close(descriptor);
            return false;
        }
        if (count == 0) break;
        text.append(block, static_cast<std::size_t>(count));
    }
    if (descriptor != STDIN_FILENO) ::close(descriptor);
    const char separator = null_separated ? '\0' : '\n';
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        // Empty names are dropped and the last one needs no separator: "a", two line feeds and "b"
        // give "a" and "b". Names are added to those already in the vector.
        if (end > start) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

namespace {

// Appends what `descriptor` holds, up to its end, to `bytes`, with room for
// `expected` bytes (a regular file's size, else 0) made first. Each read
// goes to a block on the stack and only what it brought is copied: growing
// the vector by a whole block would write zeros to every page of it, a
// page fault each, for a file of a few hundred bytes.
bool read_to_end(int descriptor, std::uint64_t limit, std::uint64_t expected, std::vector<std::uint8_t>& bytes,
                 bool& too_large, int& error) {
    too_large = false;
    bytes.reserve(static_cast<std::size_t>(expected));
    std::array<std::uint8_t, 65536> block;
    for (;;) {
        // Checked before each read, so `bytes` can pass the limit by at most one block before the
        // loop stops. Input of exactly `limit` bytes is accepted.
        if (bytes.size() > limit) {
            too_large = true;
            return false;
        }
        const ssize_t count = ::read(descriptor, block.data(), block.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = errno;
            return false;
        }
        if (count == 0) return true;
        bytes.insert(bytes.end(), block.data(), block.data() + count);
    }
}

// Whether the viewer stops at the byte 26 in front of the trailer `split`
// found, so that the record is the input's and not text it shows. Only an
// @-code begun in the four bytes before the 26 can read it; else the model
// is asked.
bool stops_before_trailer(LoadedInput& input, const SauceSplit& split, bool unix_lines) {
    if (!split.record || !split.marked) return false;
    const std::uint64_t mark = split.data_size;
    std::uint8_t before[4] = {};
    // Fewer than four bytes when the mark is nearer the start: a mark at 2 gives two.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(mark, sizeof before));
    if (input.whole) {
        std::memcpy(before, input.bytes.data() + mark - count, count);
    } else if (::pread(input.descriptor, before, count, input.start + static_cast<off_t>(mark - count)) !=
               static_cast<ssize_t>(count)) {
        // When the bytes cannot be read, the record is kept.
        return true;
    }
    if (std::find(before, before + count, '@') == before + count) return true;
    if (input.whole) {
        // One byte past the data, so that the model meets the 26 itself.
        ModelSource source(input.bytes.data(), static_cast<std::size_t>(mark + 1), unix_lines);
        return viewer_stops_before_end(source);
    }
    // The model reads from the descriptor's current position, and this run moves it. Whoever reads
    // the data afterwards must seek to `start` again.
    if (::lseek(input.descriptor, input.start, SEEK_SET) < 0) return true;
    ModelSource source(input.descriptor, mark + 1, unix_lines);
    return viewer_stops_before_end(source);
}

// Keeps the record `split` found when the viewer stops in front of it; else
// the whole input is the viewer's text.
void settle_trailer(LoadedInput& input, SauceSplit split, std::uint64_t size, bool unix_lines) {
    // With a plain 128-byte record and its mark, a 1000-byte input gets a data_size of 871.
    // `bytes` is not shortened, so readers must stop at data_size.
    if (stops_before_trailer(input, split, unix_lines)) {
        input.data_size = split.data_size;
        input.sauce = std::move(split.record);
    } else {
        input.data_size = size;
    }
}

}  // namespace

// Takes the record as it is found at the end of the file, without asking the viewer model as
// load_input does, so the two can differ on the same file.
std::optional<SauceRecord> read_sauce_record(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    std::optional<SauceRecord> record;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        // A file shorter than the trailer limit is taken whole, which also keeps the offset below
        // from going under zero.
        std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, sauce_trailer_limit)));
        if (::pread(descriptor, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
            static_cast<ssize_t>(tail.size())) {
            record = split_sauce(tail, size).record;
        }
    }
    ::close(descriptor);
    return record;
}

bool load_input(const std::string& path, std::uint64_t max_bytes, bool unix_lines, LoadedInput& input,
                std::string& error) {
    if (path == "-") {
        input.descriptor = STDIN_FILENO;
    } else {
        input.descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (input.descriptor < 0) {
            error = std::strerror(errno);
            return false;
        }
        // Set only after a successful open, so the destructor closes this descriptor on later
        // failures too, and leaves standard input alone.
        input.owned = true;
    }
    struct stat status {};
    if (::fstat(input.descriptor, &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Opening a folder for reading succeeds, so it has to be turned away here.
    if (S_ISDIR(status.st_mode)) {
        error = "is a folder (-r converts the files in it)";
        return false;
    }
    std::string too_large = "larger than --max-bytes (";
    too_large += std::to_string(max_bytes);
    too_large += " bytes)";
    if (S_ISREG(status.st_mode)) {
        // Standard input can be a redirected file that is already partly read; what counts is the
        // rest. At offset 100 of 5000 bytes, the size is 4900.
        const off_t here = path == "-" ? ::lseek(input.descriptor, 0, SEEK_CUR) : 0;
        const std::uint64_t size = static_cast<std::uint64_t>(status.st_size - std::max<off_t>(here, 0));
        if (size > max_bytes) {
            error = too_large;
            return false;
        }
        if (size > read_whole_limit && here >= 0) {
            std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, sauce_trailer_limit)));
            const ssize_t count = ::pread(input.descriptor, tail.data(), tail.size(),
                                          here + static_cast<off_t>(size - tail.size()));
            // A short count means that the file shrank after its size was taken.
            if (count != static_cast<ssize_t>(tail.size())) {
                error = count < 0 ? std::strerror(errno) : "changed while it was read";
                return false;
            }
            // Set before settle_trailer, which uses `whole` and `start` to find the bytes in front
            // of the mark.
            input.whole = false;
            input.start = here;
            settle_trailer(input, split_sauce(tail, size), size, unix_lines);
            return true;
        }
    }
    bool larger = false;
    int failure = 0;
    // Only a hint for the reservation, capped by the limit; a pipe has no size to give.
    const std::uint64_t expected =
        S_ISREG(status.st_mode) ? std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), max_bytes) : 0;
    // The limit is enforced again while reading, since a pipe has no size beforehand and a file
    // can grow.
    if (!read_to_end(input.descriptor, max_bytes, expected, input.bytes, larger, failure)) {
        error = larger ? too_large : std::strerror(failure);
        return false;
    }
    const std::size_t tail = std::min<std::size_t>(input.bytes.size(), sauce_trailer_limit);
    settle_trailer(input, split_sauce({input.bytes.data() + input.bytes.size() - tail, tail}, input.bytes.size()),
                   input.bytes.size(), unix_lines);
    return true;
}

}  // namespace varnook

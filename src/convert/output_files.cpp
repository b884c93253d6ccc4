#include "convert/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "convert/messages.h"
#include "process/escaped_name.h"
#include "process/write_all.h"

// The modification time with nanoseconds: st_mtim (POSIX 2008), which macOS
// calls st_mtimespec.
#ifdef __APPLE__
#define VARNOOK_ST_MTIM st_mtimespec
#else
#define VARNOOK_ST_MTIM st_mtim
#endif

namespace varnook {
namespace {

constexpr int ending_signal_numbers[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPWR
    SIGPWR,
#endif
};

enum SlotState : int { slot_free, slot_creating, slot_created };

// A temporary file with a name, which a signal must remove.
struct TemporarySlot {
    std::atomic<int> state{slot_free};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

// Constant-initialised (in .bss): a start-up that wrote every slot would
// touch a megabyte of pages for a run that writes one file.
constinit TemporarySlot slots[most_output_writers];
std::atomic<bool> ending{false};

// Runs only async-signal-safe calls. A thread that is making a temporary
// name blocks the ending signals meanwhile, so a slot being created is
// finished by its thread while this one waits.
extern "C" void end_by_signal(int signal_number) {
    ending.store(true);
    for (auto& slot : slots) {
        while (slot.state.load() == slot_creating) {
        }
        if (slot.state.load() == slot_created) ::unlinkat(slot.folder, slot.name, 0);
    }
    clear_progress_after_signal();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Blocks the ending signals in this thread for its lifetime.
class EndingSignalsBlocked {
public:
    EndingSignalsBlocked() {
        const sigset_t set = ending_signals();
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Six letters or digits, different in every thread and process.
void fill_random(char* six) {
    static std::atomic<std::uint64_t> counter{0};
    thread_local std::uint64_t state = [] {
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return (static_cast<std::uint64_t>(::getpid()) << 40) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
               (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
    }();
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::uint64_t bits = state >> 16;
    for (int i = 0; i < 6; ++i, bits /= 62) six[i] = letters[bits % 62];
}

// Makes a temporary name `.NAME.XXXXXX` in `folder` with `make` (which
// creates it, or fails with errno EEXIST to have another name tried), held
// in `writer`'s slot so that a signal removes it. False with errno set.
template <typename Make>
bool hold_temporary(int writer, int folder, const std::string& name, Make make) {
    TemporarySlot& slot = slots[writer];
    // Built by appends: GCC 12's -Wrestrict in Release takes "." + a
    // string for an overlapping copy.
    std::string pattern = ".";
    pattern.append(name, 0, 200);
    pattern += ".XXXXXX";
    EndingSignalsBlocked blocked;
    slot.state.store(slot_creating);
    if (ending.load()) {
        slot.state.store(slot_free);
        errno = EINTR;
        return false;
    }
    slot.folder = folder;
    std::memcpy(slot.name, pattern.c_str(), pattern.size() + 1);
    for (int tries = 0; tries < 100; ++tries) {
        fill_random(slot.name + pattern.size() - 6);
        if (make(static_cast<const char*>(slot.name))) {
            slot.state.store(slot_created);
            return true;
        }
        if (errno != EEXIST) break;
    }
    const int failure = errno;
    slot.state.store(slot_free);
    errno = failure;
    return false;
}

// Lets go of `writer`'s temporary name, removing it first when `remove`.
void let_go_temporary(int writer, bool remove) {
    TemporarySlot& slot = slots[writer];
    if (remove) ::unlinkat(slot.folder, slot.name, 0);
    slot.state.store(slot_free);
}

bool newer(const struct stat& output, const struct stat& source) {
    const auto& a = output.VARNOOK_ST_MTIM;
    const auto& b = source.VARNOOK_ST_MTIM;
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Opens the folder `relative` below `root` one part at a time, never
// following a link; with `make`, the parts that are missing are made and
// `made` says so. -1 with `failure` (naming the part, from `shown_root`).
int open_below(int root, const std::string& shown_root, const std::string& relative, bool make, bool& made,
               std::string& failure) {
    int folder = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (folder < 0) {
        failure = std::strerror(errno);
        return -1;
    }
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(folder, part.c_str(), 0777) == 0) made = true;
            else if (errno != EEXIST) {
                failure = "cannot make the folder " + escaped_name(join(shown_root, relative.substr(0, end))) + ": " +
                          std::strerror(errno);
                ::close(folder);
                return -1;
            }
            next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int error = errno;
            const std::string shown = escaped_name(join(shown_root, relative.substr(0, end)));
            struct stat status {};
            if ((error == ENOTDIR || error == ELOOP) &&
                ::fstatat(folder, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                failure = S_ISLNK(status.st_mode) ? shown + " is a symbolic link: outputs are not written through links"
                                                   : shown + " is not a folder";
            } else {
                failure = shown + ": " + std::strerror(error);
            }
            ::close(folder);
            return -1;
        }
        ::close(folder);
        folder = next;
        start = end + 1;
    }
    return folder;
}

// The names in `folder` and their kinds.
void list_folder(int folder, std::unordered_map<std::string, unsigned char>& entries) {
    const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        unsigned char kind = entry->d_type;
        struct stat status {};
        if (kind == DT_UNKNOWN && ::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            kind = static_cast<unsigned char>(IFTODT(status.st_mode));
        }
        entries.emplace(entry->d_name, kind);
    }
    ::closedir(listing);
}

// The descriptors the folders may keep open: the limit raised to its
// ceiling, less what the writers and the inputs need.
long folder_descriptor_budget() {
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    const long available = limit.rlim_cur == RLIM_INFINITY ? 1L << 20 : static_cast<long>(limit.rlim_cur);
    return available - 4L * most_output_writers - 64;
}

}  // namespace

// The most bytes of a file name, and the most a page number and an
// extension add to an input's (".p9999999.thumb.png" and room to spare).
constexpr std::size_t longest_file_name = 255;
constexpr std::size_t longest_suffix = 24;

std::string OutputNames::output_stem(const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t length = relative.size() - start;
    if (length + longest_suffix <= longest_file_name) return relative;
    // FNV-1a, 64 bits.
    std::uint64_t digest = 0xcbf29ce484222325ull;
    for (std::size_t i = start; i < relative.size(); ++i) {
        digest ^= static_cast<unsigned char>(relative[i]);
        digest *= 0x100000001b3ull;
    }
    char hex[18];
    std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(digest));
    std::size_t kept = longest_file_name - longest_suffix - (sizeof hex - 1);
    while (kept > 0 && (static_cast<unsigned char>(relative[start + kept]) & 0xC0) == 0x80) --kept;
    return relative.substr(0, start + kept) + hex;
}

std::string OutputNames::relative_output(const Input& input, const Format& format, int page) {
    std::string name = output_stem(input.relative);
    if (page > 0) {
        char number[16];
        std::snprintf(number, sizeof number, ".p%03d", page);
        name += number;
    }
    name += '.';
    name += format.extension;
    return name;
}

std::string OutputNames::output_path(const Input& input, const Format& format, int page) const {
    if (options_.output) return *options_.output;
    return join(*options_.directory, relative_output(input, format, page));
}

std::string OutputNames::batch_path(const Format& format) const {
    std::string name(format.batch_name.empty() ? format.name : format.batch_name);
    name += '.';
    name += format.extension;
    return join(*options_.directory, name);
}

OutputPlan OutputNames::plan(const std::vector<Input>& inputs) const {
    OutputPlan plan;
    for (const Format* format : options_.batch_outputs) plan.batch.emplace_back(format, batch_path(*format));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].failure.empty()) continue;
        for (const Format* format : options_.outputs) plan.inputs.emplace_back(i, output_path(inputs[i], *format, 0));
    }
    return plan;
}

bool OutputNames::split_format(const Format& format) const {
    return format.splits_pages && options_.split_pages && !options_.replays(format) &&
           options_.canvas.value_or(format.canvas) == CanvasKind::all;
}

bool OutputNames::writes_files() const {
    return options_.directory || (options_.output && *options_.output != "-");
}

void keep_standard_descriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : ending_signal_numbers) sigaddset(&set, number);
    return set;
}

void guard_temporary_files() {
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    action.sa_mask = ending_signals();
    for (const int number : ending_signal_numbers) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(number, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

bool ending_by_signal() { return ending.load(); }

OutputTree::~OutputTree() {
    for (auto& [relative, folder] : folders_) {
        if (folder.descriptor >= 0) ::close(folder.descriptor);
    }
    if (single_folder_.descriptor >= 0) ::close(single_folder_.descriptor);
    if (root_ >= 0) ::close(root_);
}

bool OutputTree::prepare(const ConvertOptions& options, const OutputPlan& plan, std::string& error) {
    if (options.output && *options.output != "-") {
        const std::string& path = *options.output;
        single_ = path;
        single_target_.path = path;
        struct stat status {};
        const bool found = ::stat(path.c_str(), &status) == 0;
        // The file this process's standard output (or error) is, named
        // through /dev/stdout or /proc/self/fd/1: written through that
        // descriptor, never replaced.
        for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
            struct stat standard {};
            if (found && S_ISREG(status.st_mode) && single_target_.standard < 0 && ::fstat(descriptor, &standard) == 0 &&
                standard.st_dev == status.st_dev && standard.st_ino == status.st_ino) {
                single_target_.standard = descriptor;
            }
        }
        if (found && S_ISDIR(status.st_mode)) {
            single_target_.is_folder = true;
        } else if (found && (!S_ISREG(status.st_mode) || single_target_.standard >= 0)) {
            single_target_.direct = true;  // a device, a pipe, standard output
        } else {
            const std::size_t slash = path.rfind('/');
            single_folder_.path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
            single_target_.name = slash == std::string::npos ? path : path.substr(slash + 1);
            single_target_.exists = ::lstat(path.c_str(), &status) == 0;
            single_folder_.descriptor = ::open(single_folder_.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (single_folder_.descriptor < 0) single_folder_.failure = std::strerror(errno);
            single_target_.folder = &single_folder_;
        }
        return true;
    }
    if (!options.directory) return true;

    const std::string& directory = *options.directory;
    std::error_code failure;
    std::filesystem::create_directories(directory, failure);
    if (!failure) {
        root_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root_ < 0) failure = std::error_code(errno, std::generic_category());
    }
    if (failure) {
        error = escaped_name(directory) + ": " + failure.message();
        return false;
    }
    prefix_ = join(directory, "");

    // Every folder an output goes to, parents before what is below them.
    // The folder itself always: the run keeps its record of the options there.
    std::set<std::string> wanted{std::string()};
    const auto want = [&](const std::string& path) {
        const std::string relative = path.substr(std::min(prefix_.size(), path.size()));
        const std::size_t slash = relative.rfind('/');
        wanted.insert(slash == std::string::npos ? std::string() : relative.substr(0, slash));
    };
    for (const auto& output : plan.batch) want(output.second);
    for (const auto& output : plan.inputs) want(output.second);
    long budget = folder_descriptor_budget();
    for (const std::string& relative : wanted) {
        OutputFolder& folder = folders_[relative];
        folder.relative = relative;
        folder.path = relative.empty() ? directory : join(directory, relative);
        bool made = false;
        const int descriptor = open_below(root_, directory, relative, true, made, folder.failure);
        if (descriptor < 0) continue;
        if (!made) list_folder(descriptor, folder.entries);
        if (budget > 0) {
            folder.descriptor = descriptor;
            --budget;
        } else {
            ::close(descriptor);
        }
    }
    return true;
}

const OutputFolder* OutputTree::folder_of(const std::string& relative) const {
    const auto found = folders_.find(relative);
    return found == folders_.end() ? nullptr : &found->second;
}

OutputTarget OutputTree::target(const std::string& path) const {
    if (single_) return single_target_;
    OutputTarget target;
    const std::string relative = path.substr(std::min(prefix_.size(), path.size()));
    const std::size_t slash = relative.rfind('/');
    target.folder = folder_of(slash == std::string::npos ? std::string() : relative.substr(0, slash));
    target.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    target.path = path;
    if (target.folder != nullptr) {
        const auto entry = target.folder->entries.find(target.name);
        if (entry != target.folder->entries.end()) {
            target.is_folder = entry->second == DT_DIR;
            target.exists = !target.is_folder;
        }
    }
    return target;
}

bool OutputTree::up_to_date(const ConvertOptions& options, const Input& input, int pages) const {
    if (!options.update || input.path == "-" || (!single_ && root_ < 0)) return false;
    struct stat source {};
    if (::stat(input.path.c_str(), &source) != 0) return false;
    const auto newer_file = [&](const std::string& path) {
        struct stat output {};
        if (single_) return ::stat(path.c_str(), &output) == 0 && newer(output, source);
        // Only a name the listing holds is looked at.
        const OutputTarget found = target(path);
        if (found.folder == nullptr || !found.exists || !found.folder->failure.empty()) return false;
        std::string failure;
        const int folder = acquire(*found.folder, failure);
        if (folder < 0) return false;
        const bool looked = ::fstatat(folder, found.name.c_str(), &output, AT_SYMLINK_NOFOLLOW) == 0;
        release(*found.folder, folder);
        return looked && S_ISREG(output.st_mode) && newer(output, source);
    };
    const OutputNames names(options);
    for (const Format* format : options.outputs) {
        if (!names.split_format(*format)) {
            if (!newer_file(names.output_path(input, *format, 0))) return false;
            continue;
        }
        for (int page = 1; page <= pages; ++page) {
            if (!newer_file(names.output_path(input, *format, page))) return false;
        }
    }
    return true;
}

int OutputTree::acquire(const OutputFolder& folder, std::string& failure) const {
    if (folder.descriptor >= 0) return folder.descriptor;
    bool made = false;
    return open_below(root_, prefix_, folder.relative, false, made, failure);
}

void OutputTree::release(const OutputFolder& folder, int descriptor) const {
    if (folder.descriptor < 0 && descriptor >= 0) ::close(descriptor);
}

FileSink::~FileSink() { abandon(); }

bool FileSink::open(const std::string& path, std::string& error) {
    target_ = tree_.target(path);
    if (target_.is_folder) {
        error = std::strerror(EISDIR);
        return false;
    }
    if (target_.direct) {
        descriptor_ = target_.standard >= 0 ? ::fcntl(target_.standard, F_DUPFD_CLOEXEC, 0)
                                            : ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (descriptor_ < 0) error = std::strerror(errno);
        return descriptor_ >= 0;
    }
    if (target_.folder == nullptr) {
        error = std::strerror(ENOENT);
        return false;
    }
    if (!target_.folder->failure.empty()) {
        error = target_.folder->failure;
        return false;
    }
    folder_ = tree_.acquire(*target_.folder, error);
    if (folder_ < 0) return false;
    descriptor_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) {
        anonymous_ = true;
        return true;
    }
    // A file system without anonymous files: a temporary name, renamed at the end.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        named_ = hold_temporary(writer_, folder_, target_.name, [&](const char* name) {
            descriptor_ = ::openat(folder_, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return descriptor_ >= 0;
        });
        if (named_) return true;
    }
    error = std::strerror(errno);
    abandon();
    return false;
}

void FileSink::write_out() {
    if (failure_ == 0 && descriptor_ >= 0 && !bytes().empty()) write_all(descriptor_, bytes(), &failure_);
    bytes().clear();
}

void FileSink::pass_on() {
    if (bytes().size() >= output_pass_on_bytes) write_out();
}

bool FileSink::link_anonymous(const char* name) {
    if (::linkat(descriptor_, "", folder_, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    // Without the capability to link a descriptor, its name in /proc.
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", descriptor_);
    return ::linkat(AT_FDCWD, proc, folder_, name, AT_SYMLINK_FOLLOW) == 0;
}

int FileSink::close_descriptor() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return ::close(descriptor) == 0 ? 0 : errno;
}

// A file takes its name only once every write and a close of it have
// succeeded: a file system that writes back late (NFS, FUSE) flushes a file
// at the close of each of its descriptors and says there what failed. A new
// name is linked once a copy of the descriptor has closed; an existing one
// is replaced by a rename from a temporary name once the file is closed, so
// that a link, a FIFO or a device there is never written through, and what
// it held is never lost to a file that failed.
void FileSink::place_anonymous() {
    if (!target_.exists) {
        const int copy = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
        if (copy < 0 || ::close(copy) != 0) {
            failure_ = errno;
            return;
        }
        if (link_anonymous(target_.name.c_str())) {
            // The name was new: taking it away again loses nothing.
            failure_ = close_descriptor();
            if (failure_ != 0) ::unlinkat(folder_, target_.name.c_str(), 0);
            return;
        }
        if (errno != EEXIST) {
            failure_ = errno;
            return;
        }
    }
    const auto link_as = [&](const char* name) { return link_anonymous(name); };
    named_ = hold_temporary(writer_, folder_, target_.name, link_as);
    if (!named_) {
        failure_ = errno;
        return;
    }
    place_named();
}

void FileSink::place_named() {
    failure_ = close_descriptor();
    if (failure_ == 0 && ::renameat(folder_, slots[writer_].name, folder_, target_.name.c_str()) != 0)
        failure_ = errno;
    if (failure_ != 0) return;  // abandon() removes the temporary name
    let_go_temporary(writer_, false);
    named_ = false;
}

bool FileSink::commit(std::string& error) {
    write_out();
    if (descriptor_ < 0) failure_ = EBADF;
    if (failure_ == 0 && ending.load()) failure_ = EINTR;
    if (failure_ == 0) {
        if (target_.direct) failure_ = close_descriptor();
        else if (anonymous_) place_anonymous();
        else if (named_) place_named();
    }
    const bool committed = failure_ == 0;
    if (!committed) error = std::strerror(failure_);
    abandon();
    return committed;
}

void FileSink::abandon() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (named_) let_go_temporary(writer_, true);
    named_ = false;
    if (folder_ >= 0 && target_.folder != nullptr) tree_.release(*target_.folder, folder_);
    folder_ = -1;
}

}  // namespace varnook

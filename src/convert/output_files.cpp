#include "convert/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "process/write_all.h"

namespace varnook {
namespace {

enum SlotState : int { slot_free, slot_creating, slot_created };

struct TemporarySlot {
    std::atomic<int> state{slot_free};
    char path[4096] = {};
};

// Constant-initialised (in .bss): a start-up that wrote every slot would
// touch a megabyte of pages for a run that writes one file.
constinit TemporarySlot slots[most_output_writers];
std::atomic<bool> ending{false};
mode_t file_mode = 0644;

// Runs only async-signal-safe calls: a writer holds these signals while it
// creates a slot, so a slot being created is finished by its thread while
// this one waits.
extern "C" void remove_temporary_files(int signal_number) {
    ending.store(true);
    for (auto& slot : slots) {
        while (slot.state.load() == slot_creating) {
        }
        if (slot.state.load() == slot_created) ::unlink(slot.path);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

std::string OutputNames::relative_output(const Input& input, const Format& format, int page) {
    std::string name = input.relative;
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
    std::string name(format.name);
    name += '.';
    name += format.extension;
    return join(*options_.directory, name);
}

bool OutputNames::split_format(const Format& format) const {
    return format.splits_pages && options_.split_pages && !options_.replays(format) &&
           options_.canvas.value_or(format.canvas) == CanvasKind::all;
}

bool OutputNames::writes_files() const {
    return options_.directory || (options_.output && *options_.output != "-");
}

bool OutputNames::up_to_date(const Input& input) const {
    if (!options_.update || input.path == "-") return false;
    struct stat source {};
    if (::stat(input.path.c_str(), &source) != 0) return false;
    auto newer = [&](const std::string& path) {
        struct stat output {};
        if (::stat(path.c_str(), &output) != 0) return false;
        const auto& a = output.st_mtim;
        const auto& b = source.st_mtim;
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    for (const Format* format : options_.outputs) {
        if (!newer(output_path(input, *format, split_format(*format) ? 1 : 0))) return false;
    }
    return true;
}

void guard_temporary_files() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    file_mode = 0666 & ~mask;
    struct sigaction action {};
    action.sa_handler = remove_temporary_files;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool ending_by_signal() { return ending.load(); }

bool write_output_file(int writer, const std::string& path, std::string_view bytes, std::string& error) {
    // A device or a pipe is written as it is: only a file is replaced.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        if (S_ISDIR(existing.st_mode)) {
            error = std::strerror(EISDIR);
            return false;
        }
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        int failure = descriptor < 0 ? errno : 0;
        bool written = descriptor >= 0 && write_all(descriptor, bytes, &failure);
        if (descriptor >= 0 && ::close(descriptor) != 0 && written) {
            failure = errno;
            written = false;
        }
        if (!written) error = std::strerror(failure);
        return written;
    }
    TemporarySlot& slot = slots[writer];
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "." + name.substr(0, 200) + ".XXXXXX";
    if (temporary.size() >= sizeof slot.path) {
        error = std::strerror(ENAMETOOLONG);
        return false;
    }

    // The handler waits for a slot being created, and a run of one input
    // writes on the thread that takes the signals: they are held meanwhile.
    sigset_t held, previous;
    ::sigemptyset(&held);
    ::sigaddset(&held, SIGINT);
    ::sigaddset(&held, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous);
    slot.state.store(slot_creating);
    if (ending.load()) {
        slot.state.store(slot_free);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        error = "interrupted";
        return false;
    }
    std::memcpy(slot.path, temporary.c_str(), temporary.size() + 1);
    const int descriptor = ::mkostemp(slot.path, O_CLOEXEC);
    if (descriptor < 0) {
        const int failure = errno;
        slot.state.store(slot_free);
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        error = std::strerror(failure);
        return false;
    }
    slot.state.store(slot_created);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    int failure = 0;
    bool written = ::fchmod(descriptor, file_mode) == 0 || (failure = errno, false);
    written = written && write_all(descriptor, bytes, &failure);
    if (::close(descriptor) != 0 && written) {
        failure = errno;
        written = false;
    }
    if (written && ::rename(slot.path, path.c_str()) != 0) {
        failure = errno;
        written = false;
    }
    if (!written) {
        ::unlink(slot.path);
        error = std::strerror(failure);
    }
    slot.state.store(slot_free);
    return written;
}

}  // namespace varnook

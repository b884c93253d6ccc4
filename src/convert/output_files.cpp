#include "convert/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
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
    char path[4096];
};

TemporarySlot slots[most_output_writers];
std::atomic<bool> ending{false};
mode_t file_mode = 0644;

// Runs only async-signal-safe calls: the writers never take these signals,
// so a slot being created is finished by its thread while this one waits.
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

    slot.state.store(slot_creating);
    if (ending.load()) {
        slot.state.store(slot_free);
        error = "interrupted";
        return false;
    }
    std::memcpy(slot.path, temporary.c_str(), temporary.size() + 1);
    const int descriptor = ::mkostemp(slot.path, O_CLOEXEC);
    if (descriptor < 0) {
        const int failure = errno;
        slot.state.store(slot_free);
        error = std::strerror(failure);
        return false;
    }
    slot.state.store(slot_created);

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

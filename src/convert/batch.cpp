#include "convert/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "convert/canvas/source.h"
#include "convert/formats/output_sink.h"
#include "convert/inputs.h"
#include "convert/job.h"
#include "convert/look.h"
#include "convert/messages.h"
#include "convert/options.h"
#include "convert/output_files.h"
#include "convert/picture/font.h"
#include "process/escaped_name.h"
#include "process/write_all.h"

namespace varnook {
namespace {

int usage_error(const std::string& text) {
    write_stderr(program_message(text));
    write_stderr(convert_usage);
    return 2;
}

// The inputs, with folders walked and the list read, before anything is
// converted; false when the list cannot be read.
bool list_inputs(const ConvertOptions& options, std::vector<Input>& inputs) {
    std::vector<std::string> names = options.inputs;
    std::string error;
    if (options.files_from && !read_name_list(*options.files_from, options.null_separated, names, error)) {
        write_stderr(program_message(error));
        return false;
    }
    FolderIdentity outputs;
    if (options.directory) {
        struct stat status {};
        if (::stat(options.directory->c_str(), &status) == 0) outputs = {status.st_dev, status.st_ino, true};
    }
    for (const auto& name : names) {
        if (name == "-") {
            inputs.push_back({name, "stdin", {}});
            continue;
        }
        struct stat status {};
        if (::stat(name.c_str(), &status) != 0) {
            inputs.push_back({name, base_name(name), std::strerror(errno)});
        } else if (S_ISDIR(status.st_mode) && options.recursive) {
            walk(name, "", outputs, inputs);
        } else if (S_ISDIR(status.st_mode)) {
            inputs.push_back({name, base_name(name), "is a folder (-r converts the files in it)"});
        } else {
            inputs.push_back({name, base_name(name), {}});
        }
    }
    return true;
}

// Two inputs that would write the same file, or one that would write an
// output of the batch: the usage error that says so, or empty.
std::string clashing_outputs(const ConvertOptions& options, const std::vector<Input>& inputs) {
    const OutputNames names(options);
    std::unordered_map<std::string, std::size_t> writers;
    std::unordered_map<std::string, const Format*> batch_paths;
    for (const Format* format : options.batch_outputs) batch_paths.emplace(names.batch_path(*format), format);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!inputs[i].failure.empty()) continue;
        for (const Format* format : options.outputs) {
            const std::string path = names.output_path(inputs[i], *format, 0);
            if (const auto batch = batch_paths.find(path); batch != batch_paths.end()) {
                const std::string batch_name(batch->second->name);
                return shown_name(inputs[i].path) + " would write " + escaped_name(path) + ", the " + batch_name +
                       " (--" + batch_name + ")";
            }
            const auto [place, fresh] = writers.emplace(path, i);
            if (!fresh && place->second != i) {
                return shown_name(inputs[place->second].path) + " and " + shown_name(inputs[i].path) +
                       " would both write " + escaped_name(path);
            }
        }
    }
    return {};
}

// The font of the pictures, when an output needs one; a font that cannot be
// read fails the run but for the outputs that need none (said here, once).
struct PictureFont {
    std::optional<BitmapFont> font;
    bool failed = false;
};

PictureFont load_picture_font(const ConvertOptions& options) {
    PictureFont loaded;
    if (!options.needs_font()) return loaded;
    std::string error;
    loaded.font = options.font.empty() ? find_default_font(error) : load_font(options.font, error);
    if (!loaded.font) {
        write_stderr(program_message(options.font.empty() ? "no font for the pictures: " + error
                                                          : escaped_name(options.font) + ": " + error));
        loaded.failed = true;
    }
    return loaded;
}

// The batch: workers take the inputs in turn; the outcomes are handed over
// in the inputs' order.
class Batch {
public:
    Batch(const ConvertOptions& options, const std::vector<Input>& inputs, const BitmapFont* font)
        : options_(options), inputs_(inputs), font_(font), outcomes_(inputs.size()) {}

    // Converts every input; false when one failed.
    bool run(std::vector<IndexEntry>& entries) {
        // One input is converted here: a thread would cost more than it does.
        if (inputs_.size() == 1) work(0);
        else start_workers();
        const bool progress = !options_.quiet && inputs_.size() > 1 && ::isatty(STDERR_FILENO) == 1;
        bool failed = false;
        for (std::size_t index = 0; index < inputs_.size(); ++index) {
            Outcome outcome = take(index);
            if (progress) write_stderr("\r\x1b[K");
            if (!outcome.messages.empty()) write_stderr(outcome.messages);
            failed = failed || outcome.failed;
            if (outcome.entry) entries.push_back(std::move(*outcome.entry));
            if (!pass_standard_output(outcome.standard_output)) {
                // The rest are not waited for: their output has nowhere to go.
                failed = true;
                break;
            }
            if (progress) write_stderr(progress_line(progress_text(index)));
        }
        if (progress) write_stderr("\r\x1b[K");
        stop_.store(true);
        for (auto& worker : workers_) worker.join();
        return !failed;
    }

private:
    // "[N/TOTAL] NAME" for the input at `index`.
    std::string progress_text(std::size_t index) const {
        std::string text = "[";
        text += std::to_string(index + 1);
        text += '/';
        text += std::to_string(inputs_.size());
        text += "] ";
        text += shown_name(inputs_[index].path);
        return text;
    }

    // The workers never take SIGINT or SIGTERM: the handler runs here.
    void start_workers() {
        const unsigned online = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t jobs =
            std::min<std::size_t>(options_.jobs > 0 ? static_cast<std::size_t>(options_.jobs) : online,
                                  std::max<std::size_t>(inputs_.size(), 1));
        sigset_t ending, previous;
        sigemptyset(&ending);
        sigaddset(&ending, SIGINT);
        sigaddset(&ending, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &ending, &previous);
        for (std::size_t i = 0; i < jobs; ++i) workers_.emplace_back([this, i] { work(static_cast<int>(i)); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void work(int writer) {
        JobBuffers buffers;
        for (;;) {
            if (stop_.load() || ending_by_signal()) return;
            const std::size_t index = next_.fetch_add(1);
            if (index >= inputs_.size()) return;
            Outcome outcome;
            convert_input(options_, font_, writer, inputs_[index], outcome, buffers);
            std::lock_guard<std::mutex> guard(lock_);
            outcome.ready = true;
            outcomes_[index] = std::move(outcome);
            done_.notify_all();
        }
    }

    Outcome take(std::size_t index) {
        std::unique_lock<std::mutex> guard(lock_);
        done_.wait(guard, [&] { return outcomes_[index].ready; });
        return std::move(outcomes_[index]);
    }

    // Writes an input's bytes for standard output; false, and the workers
    // stopped, when it cannot be written.
    bool pass_standard_output(const std::string& bytes) {
        if (bytes.empty()) return true;
        int failure = 0;
        if (write_all(STDOUT_FILENO, bytes, &failure)) return true;
        if (failure != EPIPE) write_stderr(program_message(std::string("standard output: ") + std::strerror(failure)));
        stop_.store(true);
        return false;
    }

    const ConvertOptions& options_;
    const std::vector<Input>& inputs_;
    const BitmapFont* font_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::vector<Outcome> outcomes_;
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
};

// The outputs of the whole batch (the index), from the entries of its
// inputs; false when one could not be written.
bool write_batch_outputs(const ConvertOptions& options, const std::vector<IndexEntry>& entries) {
    const OutputNames names(options);
    bool written = true;
    for (const Format* format : options.batch_outputs) {
        std::string bytes;
        OutputSink sink(bytes);
        format->write_batch(entries, base_name(*options.directory), sink);
        const std::string path = names.batch_path(*format);
        std::string error;
        if (!write_output_file(0, path, bytes, error)) {
            if (!ending_by_signal()) write_stderr(program_message(escaped_name(path) + ": " + error));
            written = false;
        }
    }
    return written;
}

}  // namespace

int run_converter(int argc, char** argv) {
    std::string error;
    const std::optional<ConvertOptions> parsed = parse_convert_options(argc, argv, error);
    if (!parsed) return usage_error(error);
    const ConvertOptions& options = *parsed;
    if (options.help) return write_all(STDOUT_FILENO, convert_help()) ? 0 : 1;
    if (options.version) {
        return write_all(STDOUT_FILENO, std::string(convert_program) + " " + VARNOOK_VERSION + "\n") ? 0 : 1;
    }

    std::vector<Input> inputs;
    if (!list_inputs(options, inputs)) return 1;
    if (options.output && inputs.size() > 1) return usage_error("-o writes one input; use -O DIR for several");
    if (options.directory) {
        if (const std::string clash = clashing_outputs(options, inputs); !clash.empty()) return usage_error(clash);
        std::error_code failure;
        std::filesystem::create_directories(*options.directory, failure);
        if (failure) {
            write_stderr(program_message(escaped_name(*options.directory) + ": " + failure.message()));
            return 1;
        }
    }

    const PictureFont picture_font = load_picture_font(options);
    const BitmapFont* font = picture_font.font ? &*picture_font.font : nullptr;
    if (font != nullptr && options.font_width == 9 && font->width != 8) {
        write_stderr(program_message("--font-width 9 adds a ninth column to a font 8 pixels wide; this one is " +
                                     std::to_string(font->width)));
        return 1;
    }
    if (font != nullptr) {
        if (const std::string too_large = oversized_pictures(options, *font); !too_large.empty())
            return usage_error(too_large);
    }

    std::signal(SIGPIPE, SIG_IGN);
    guard_temporary_files();
    std::vector<IndexEntry> entries;
    bool converted = Batch(options, inputs, font).run(entries);
    if (!ending_by_signal()) converted = write_batch_outputs(options, entries) && converted;
    return converted && !picture_font.failed ? 0 : 1;
}

}  // namespace varnook

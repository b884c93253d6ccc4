#include "convert/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "convert/canvas/source.h"
#include "convert/formats/html.h"
#include "convert/formats/output_sink.h"
#include "convert/inputs.h"
#include "convert/job.h"
#include "convert/look.h"
#include "convert/messages.h"
#include "convert/options.h"
#include "convert/output_files.h"
#include "convert/picture/font.h"
#include "convert/picture/raster.h"
#include "convert/standard_output.h"
#include "process/escaped_name.h"
#include "process/write_all.h"

namespace varnook {
namespace {

int usage_error(const std::string& text) {
    write_stderr(program_message(text));
    write_stderr(convert_usage);
    return 2;
}

// What the listing found: the inputs, and the folders it walked that were
// named (on the command line or in --files-from's list).
struct Listing {
    std::vector<Input> inputs;
    std::vector<std::string> folders;
};

// The inputs, with folders walked and the list read, before anything is
// converted; false when the list cannot be read, or with `usage` set when
// two named folders would give their inputs the same names.
bool list_inputs(const ConvertOptions& options, Listing& listing, std::string& usage) {
    std::vector<std::string> names = options.inputs;
    std::string error;
    if (options.files_from && !read_name_list(*options.files_from, options.null_separated, names, error)) {
        write_stderr(program_message(error));
        return false;
    }
    WalkRules rules;
    rules.hidden = options.hidden;
    rules.excludes = options.excludes;
    if (options.directory) {
        struct stat status {};
        if (::stat(options.directory->c_str(), &status) == 0) rules.outputs = {status.st_dev, status.st_ino, true};
    }
    // Each name looked at once: a folder, a file, or why it cannot be read.
    struct Named {
        int error = 0;
        bool folder = false;
    };
    std::vector<Named> named(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        struct stat status {};
        if (names[i] == "-") continue;
        if (::stat(names[i].c_str(), &status) != 0) named[i].error = errno;
        else named[i].folder = S_ISDIR(status.st_mode);
    }
    // Several named folders: each input's name starts with its folder's.
    const bool several =
        options.recursive && std::count_if(named.begin(), named.end(), [](const Named& n) { return n.folder; }) > 1;
    std::vector<Input>& inputs = listing.inputs;
    std::unordered_map<std::string, std::string> folders;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (name == "-") {
            inputs.push_back({name, "stdin", {}});
        } else if (named[i].error != 0) {
            inputs.push_back({name, base_name(name), std::strerror(named[i].error)});
        } else if (named[i].folder && options.recursive) {
            const std::string prefix = several ? folder_name(name) : std::string();
            if (several) {
                const auto [seen, fresh] = folders.emplace(prefix, name);
                if (!fresh) {
                    usage = shown_name(seen->second) + " and " + shown_name(name) + " are both named '" +
                            escaped_name(prefix) + "' below -O; convert them one at a time, or name their parent";
                    return true;
                }
            }
            listing.folders.push_back(name);
            walk(name, prefix, rules, inputs);
        } else if (named[i].folder) {
            inputs.push_back({name, base_name(name), "is a folder (-r converts the files in it)"});
        } else {
            inputs.push_back({name, base_name(name), {}});
        }
    }
    return true;
}

// Binary outputs are not sent to a terminal unless -o - asks for it: the
// usage error that says so, or empty.
std::string refused_on_terminal(const ConvertOptions& options) {
    if (options.directory || options.output || ::isatty(STDOUT_FILENO) != 1) return {};
    for (const Format* format : options.outputs) {
        if (format->binary) {
            return std::string("a ") + std::string(format->name) +
                   " is not written to a terminal; use -o FILE, or -o - to send it anyway";
        }
    }
    return {};
}

// Two inputs that would write the same file, or one that would write an
// output of the batch: the usage error that says so, or empty.
std::string clashing_outputs(const OutputPlan& plan, const std::vector<Input>& inputs) {
    std::unordered_map<std::string, std::size_t> writers;
    std::unordered_map<std::string, const Format*> batch_paths;
    for (const auto& [format, path] : plan.batch) batch_paths.emplace(path, format);
    for (const auto& [i, path] : plan.inputs) {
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

// The widest picture of the inputs, which every thumbnail of a gallery
// scales alike; 0 when there is one input, or a thumbnail shows a square.
int widest_picture(const ConvertOptions& options, const std::vector<Input>& inputs, const BitmapFont* font) {
    if (font == nullptr || options.thumbnail == 0 || options.thumbnail_square || inputs.size() < 2) return 0;
    int widest = 0;
    for (const Input& input : inputs) {
        if (!input.failure.empty()) continue;
        const std::optional<SauceRecord> record = input.path == "-" ? std::nullopt : read_sauce_record(input.path);
        const SauceRecord* given = record ? &*record : nullptr;
        Canvas row;
        row.columns = settle_columns(options, given);
        row.rows = 1;
        row.cells.resize(static_cast<std::size_t>(row.columns));
        widest = std::max(widest, picture_size(row, *font, settle_look(options, input, given, font).picture()).width);
    }
    return widest;
}

// The batch: workers take the inputs in turn; the outcomes are handed over
// in the inputs' order.
class Batch {
public:
    Batch(const ConvertOptions& options, const std::vector<Input>& inputs, const BitmapFont* font,
          const OutputTree& files)
        : options_(options), inputs_(inputs), font_(font), files_(files), outcomes_(inputs.size()) {}

    // Converts every input; false when one failed.
    bool run(std::vector<IndexEntry>& entries) {
        // One input is converted here: a thread would cost more than it does.
        if (inputs_.size() == 1) work(0);
        else start_workers();
        const bool progress = !options_.quiet && inputs_.size() > 1 && ::isatty(STDERR_FILENO) == 1;
        bool failed = false;
        for (std::size_t index = 0; index < inputs_.size(); ++index) {
            Outcome outcome = take(index);
            clear_progress();
            if (!outcome.messages.empty()) write_stderr(outcome.messages);
            failed = failed || outcome.failed;
            if (outcome.entry) entries.push_back(std::move(*outcome.entry));
            if (!pass_standard_output(outcome.standard_output)) {
                // The rest are not waited for: their output has nowhere to go.
                failed = true;
                break;
            }
            if (progress) show_progress(progress_line(progress_text(index)));
        }
        clear_progress();
        stop_.store(true);
        standard_output_.stop();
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

    // The workers never take the ending signals: the handler runs here.
    void start_workers() {
        const unsigned online = std::max(1u, std::thread::hardware_concurrency());
        // Each worker holds one temporary-file slot, so there are never more.
        const std::size_t jobs = std::min<std::size_t>(
            {options_.jobs > 0 ? static_cast<std::size_t>(options_.jobs) : online,
             std::max<std::size_t>(inputs_.size(), 1), static_cast<std::size_t>(most_output_writers)});
        const sigset_t ending = ending_signals();
        sigset_t previous;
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
            convert_input(options_, font_, writer, inputs_[index], outcome, buffers,
                          OutputPlaces{files_, standard_output_, index});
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

    // Writes what an input kept for standard output (what it did not write
    // at its turn) and gives the next input its turn; false, and the workers
    // stopped, when standard output cannot be written.
    bool pass_standard_output(const std::string& bytes) {
        if (standard_output_.write(bytes)) {
            standard_output_.next_turn();
            return true;
        }
        const int failure = standard_output_.failure();
        if (failure != EPIPE) write_stderr(program_message(std::string("standard output: ") + std::strerror(failure)));
        stop_.store(true);
        standard_output_.stop();
        return false;
    }

    const ConvertOptions& options_;
    const std::vector<Input>& inputs_;
    const BitmapFont* font_;
    const OutputTree& files_;
    OrderedOutput standard_output_{STDOUT_FILENO};
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::vector<Outcome> outcomes_;
    std::mutex lock_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
};

// The bytes of a small file, or empty when it cannot be read.
std::string read_small_file(const std::string& path) {
    std::string text;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return text;
    char block[4096];
    while (text.size() < 65536) {
        const ssize_t count = ::read(descriptor, block, sizeof block);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(block, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return text;
}

// The name of a collection: its folder's, when one folder is walked, else
// the output folder's; never "." or empty.
std::string collection_name(const ConvertOptions& options, const std::vector<std::string>& folders) {
    return folder_name(folders.size() == 1 ? folders.front() : *options.directory);
}

// Writes `bytes` to `path`, one of `tree`'s outputs, whole or not at all.
bool write_whole_file(const OutputTree& tree, const std::string& path, std::string_view bytes, std::string& error) {
    std::string buffer(bytes);
    FileSink sink(buffer, tree, 0);
    return sink.open(path, error) && sink.commit(error);
}

// The outputs of the whole batch (the index), from the entries of its
// inputs; false when one could not be written.
bool write_batch_outputs(const ConvertOptions& options, const OutputTree& files, const Listing& listing,
                         const std::vector<IndexEntry>& entries) {
    const OutputNames names(options);
    bool written = true;
    const std::string title = options.index_title ? *options.index_title
                              : options.directory ? collection_name(options, listing.folders)
                                                  : std::string();
    for (const Format* format : options.batch_outputs) {
        std::string bytes;
        // A report goes where -o says, else to standard output, without -O.
        if (!options.directory && !names.writes_files()) {
            OutputSink sink(bytes);
            format->write_batch(entries, title, sink);
            int failure = 0;
            if (!write_all(STDOUT_FILENO, bytes, &failure)) {
                if (failure != EPIPE)
                    write_stderr(program_message(std::string("standard output: ") + std::strerror(failure)));
                written = false;
            }
            continue;
        }
        FileSink sink(bytes, files, 0);
        const std::string path = options.directory ? names.batch_path(*format) : *options.output;
        std::string error;
        const bool opened = sink.open(path, error);
        if (opened) format->write_batch(entries, title, sink);
        if (!opened || !sink.commit(error)) {
            if (!ending_by_signal()) write_stderr(program_message(escaped_name(path) + ": " + error));
            written = false;
        }
    }
    if (options.css) {
        // The style sheet the pages of the art alone need.
        std::string bytes;
        OutputSink sink(bytes);
        write_html_style(settle_look(options, Input{}, nullptr, nullptr), sink);
        std::string error;
        ConvertOptions alone = options;  // a file of its own, written as -o writes one
        alone.directory.reset();
        alone.output = *options.css;
        OutputTree tree;
        if (!tree.prepare(alone, OutputPlan{}, error) || !write_whole_file(tree, *options.css, bytes, error)) {
            if (!ending_by_signal()) write_stderr(program_message(escaped_name(*options.css) + ": " + error));
            written = false;
        }
    }
    return written;
}

}  // namespace

int run_converter(int argc, char** argv) {
    keep_standard_descriptors();
    std::string error;
    const std::optional<ConvertOptions> parsed = parse_convert_options(argc, argv, error);
    if (!parsed) return usage_error(error);
    const ConvertOptions& options = *parsed;
    if (options.help) return write_all(STDOUT_FILENO, convert_help()) ? 0 : 1;
    if (options.version) {
        return write_all(STDOUT_FILENO, std::string(convert_program) + " " + VARNOOK_VERSION + "\n") ? 0 : 1;
    }

    Listing listing;
    std::string usage;
    if (!list_inputs(options, listing, usage)) return 1;
    if (!usage.empty()) return usage_error(usage);
    const std::vector<Input>& inputs = listing.inputs;
    // A report alone is one output for the whole batch.
    if (options.output && inputs.size() > 1 && !options.outputs.empty())
        return usage_error("-o writes one input; use -O DIR for several");
    if (inputs.size() > 1 && (options.title || options.author || options.group)) {
        return usage_error(std::string(options.title ? "--title" : options.author ? "--author" : "--group") +
                           " would give every input the same field; with several inputs, --index-title titles "
                           "the index");
    }
    if (const std::string refused = refused_on_terminal(options); !refused.empty()) return usage_error(refused);
    // The outputs' paths, made once for the clashes and the folders.
    const OutputPlan plan = options.directory ? OutputNames(options).plan(inputs) : OutputPlan{};
    if (const std::string clash = clashing_outputs(plan, inputs); !clash.empty()) return usage_error(clash);
    OutputTree files;
    if (!files.prepare(options, plan, error)) {
        write_stderr(program_message(error));
        return 1;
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

    ConvertOptions settled = options;
    settled.thumbnail_widest = widest_picture(options, inputs, font);
    // -u skips nothing when the outputs were made with other options (kept
    // only in an output folder).
    const std::string shaped_by = settled.directory ? output_options(settled) : std::string();
    const std::string kept_options = settled.directory ? join(*settled.directory, options_file) : std::string();
    const bool same_options = settled.directory && read_small_file(kept_options) == shaped_by;
    if (settled.directory && !same_options) settled.update = false;
    std::signal(SIGPIPE, SIG_IGN);
    guard_temporary_files();
    std::vector<IndexEntry> entries;
    bool converted = Batch(settled, inputs, font, files).run(entries);
    if (!ending_by_signal()) converted = write_batch_outputs(settled, files, listing, entries) && converted;
    if (!ending_by_signal() && settled.directory && !same_options) {
        std::string failure;
        if (!write_whole_file(files, kept_options, shaped_by, failure)) {
            write_stderr(program_message(escaped_name(kept_options) + ": " + failure));
            converted = false;
        }
    }
    return converted && !picture_font.failed ? 0 : 1;
}

}  // namespace varnook

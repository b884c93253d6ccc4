/*
 * Runs a whole batch on a pool of threads. run_converter turns the command line into one list of
 * inputs, settles output clashes and the font before any thread starts, and then lets Converter's
 * workers convert while the calling thread prints. Workers draw input numbers from an atomic
 * counter and leave each outcome in the slot of the same number, under a lock. The calling thread
 * empties the slots in order, so messages and standard output follow the inputs whatever finishes
 * first. The index page comes last, after the workers are joined.
 */
#include "convert/converter.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "console/glyphs.h"
#include "convert/conversion.h"
#include "convert/convert_options.h"
#include "convert/index_page.h"
#include "convert/inputs.h"
#include "convert/output_files.h"
#include "convert/pictures.h"
#include "process/process_frame.h"

namespace varnook {
namespace {

// The batch: workers take the inputs in turn; the outcomes are handed over
// in the inputs' order.
struct Converter {
    // One outcome slot per input is made up front, so the vector never grows while workers store
    // into it.
    Converter(const ConvertOptions& chosen, const std::vector<Input>& listed, const PictureFont* picture_font)
        : options(chosen), inputs(listed), font(picture_font), outcomes(listed.size()) {}

    // Options and inputs are held by reference and the font by pointer, so all three must outlive
    // the workers; run_converter joins them before it returns.
    const ConvertOptions& options;
    const std::vector<Input>& inputs;
    const PictureFont* font;

    // The next input not yet taken. It may run past the end: with 3 inputs and 2 workers that both
    // run out of work, it ends at 5.
    std::atomic<std::size_t> next{0};
    // Looked at between inputs only, so a conversion under way is finished before its worker
    // leaves.
    std::atomic<bool> stop{false};
    // Slot i belongs to input i. Once the workers run, slots are touched only under `lock`, and
    // `ready` tells the waiting thread that one is filled.
    std::vector<Outcome> outcomes;
    std::mutex lock;
    std::condition_variable done;

    void work(int writer) {
        // One set of buffers per worker, used again for each input it takes and shared with no
        // other thread.
        ConversionBuffers buffers;
        for (;;) {
            if (stop.load() || ending_by_signal()) return;
            // fetch_add gives each index to a single worker, so no two convert the same input.
            const std::size_t index = next.fetch_add(1);
            if (index >= inputs.size()) return;
            Outcome outcome;
            // Converted into a local outcome without the lock, so that workers hold each other up
            // only for the move into the slot.
            convert_input(options, font, writer, inputs[index], outcome, buffers);
            std::lock_guard<std::mutex> guard(lock);
            // Set under the lock that the waiter's test also holds, so the wake-up cannot fall
            // between its test and its sleep.
            outcome.ready = true;
            outcomes[index] = std::move(outcome);
            done.notify_all();
        }
    }
};

// A failed write is dropped: there is no other place to report it.
void write_stderr(const std::string& text) {
    int ignored = 0;
    write_all_to(STDERR_FILENO, text, ignored);
}

// The progress line cut to one line of the terminal, at a character's start.
std::string progress_line(std::string line) {
    winsize size {};
    // One column is left free so that the cursor does not wrap and "\r" still returns to the start
    // of this line. A terminal of 80 columns gives 79, as does the fallback when no usable width
    // is known.
    const std::size_t columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is two bytes
        // but one character.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (++characters > columns) {
            // `i` is the first byte of the character that is one too many, so the cut leaves the
            // characters before it whole.
            line.resize(i);
            break;
        }
    }
    return line;
}

int usage_error(const std::string& text) {
    write_stderr(program_message(text));
    write_stderr(convert_usage);
    return 2;
}

// The bytes of every UTF-8 glyph, for the way back to CP437.
const std::unordered_map<std::string, std::uint8_t>& glyph_bytes_of() {
    // Built at the first call; C++ lets one thread build a local static while others wait for it.
    static const auto table = [] {
        std::unordered_map<std::string, std::uint8_t> map;
        // Counts down so that where several bytes share a glyph, the lowest byte is stored last
        // and wins.
        for (int byte = 255; byte >= 0; --byte) {
            map[std::string(glyph_bytes(static_cast<std::uint8_t>(byte), GlyphSet::utf8))] = static_cast<std::uint8_t>(byte);
        }
        // A plain space becomes byte 20h, whatever byte the loop left for it.
        map[" "] = ' ';
        return map;
    }();
    return table;
}

}  // namespace

std::string utf8_to_cp437(const std::string& text) {
    const auto& table = glyph_bytes_of();
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the sequence's length: E2h takes 3 bytes. A stray continuation byte
        // is taken alone, and substr shortens a sequence cut off by the end of the text.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const auto found = table.find(text.substr(i, length));
        // Control characters 01h to 1Fh and 7Fh become '?' even if the table has them; a zero byte
        // is still looked up.
        bytes += found != table.end() && (lead >= 0x20 || lead == 0) && lead != 0x7F ? static_cast<char>(found->second) : '?';
        i += length;
    }
    return bytes;
}

int run_converter(int argc, char** argv) {
    std::string error;
    const std::optional<ConvertOptions> parsed = parse_convert_options(argc, argv, error);
    if (!parsed) return usage_error(error);
    const ConvertOptions& options = *parsed;
    if (options.help) {
        int ignored = 0;
        return write_all_to(STDOUT_FILENO, convert_help, ignored) ? 0 : 1;
    }
    if (options.version) {
        int ignored = 0;
        return write_all_to(STDOUT_FILENO, std::string(convert_program) + " " + VARNOOK_VERSION + "\n", ignored) ? 0 : 1;
    }

    // The inputs, with folders walked and the list read, before anything is converted.
    std::vector<std::string> names = options.inputs;
    if (options.files_from && !read_name_list(*options.files_from, options.null_separated, names, error)) {
        write_stderr(program_message(error));
        return 1;
    }
    // Device and inode identify the output folder by whichever path the walk reaches it. If it
    // does not exist yet, this keeps its default value.
    FolderIdentity outputs;
    if (options.directory) {
        struct stat status {};
        if (::stat(options.directory->c_str(), &status) == 0) outputs = {status.st_dev, status.st_ino, true};
    }
    std::vector<Input> inputs;
    for (const auto& name : names) {
        // Standard input has no path to examine; its outputs in a folder are named after "stdin".
        // A file really called "-" can be given as "./-".
        if (name == "-") {
            inputs.push_back({name, "stdin", {}});
            continue;
        }
        struct stat status {};
        if (::stat(name.c_str(), &status) != 0) {
            // An input that cannot be used stays in the list with its reason, so it keeps its
            // place in the order and the others are still converted.
            inputs.push_back({name, base_name(name), std::strerror(errno)});
        } else if (S_ISDIR(status.st_mode) && options.recursive) {
            walk(name, "", outputs, inputs);
        } else if (S_ISDIR(status.st_mode)) {
            inputs.push_back({name, base_name(name), "is a folder (-r converts the files in it)"});
        } else {
            inputs.push_back({name, base_name(name), {}});
        }
    }
    // Checked only now, because a single folder or list of names may have grown into several
    // inputs.
    if (options.output && inputs.size() > 1) return usage_error("-o writes one input; use -O DIR for several");
    if (options.directory) {
        // Two inputs that would write the same file, or one that would write the index.
        std::vector<const char*> extensions;
        for (Format format : options.formats) extensions.push_back(format_extension(format));
        if (options.thumbnail > 0) extensions.push_back(thumbnail_extension);
        std::unordered_map<std::string, std::size_t> writers;
        const std::string index = join(*options.directory, index_name);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // An input that has already failed claims no output path.
            if (!inputs[i].failure.empty()) continue;
            for (const char* extension : extensions) {
                std::string path = join(*options.directory, inputs[i].relative);
                // The extension is added to the whole relative name: "logo.ans" with "png" gives
                // "logo.ans.png".
                path += '.';
                path += extension;
                if (options.index && path == index) {
                    return usage_error(shown_name(inputs[i].path) + " would write " + escaped_name(path) +
                                       ", the index (--index)");
                }
                // emplace keeps an earlier entry, so `place` names the first input to claim the
                // path. Meeting the same input again, as when a format is listed twice, is no
                // clash.
                const auto [place, fresh] = writers.emplace(path, i);
                if (!fresh && place->second != i) {
                    return usage_error(shown_name(inputs[place->second].path) + " and " + shown_name(inputs[i].path) +
                                       " would both write " + escaped_name(path));
                }
            }
        }
        // Made only after the checks above, so a usage error leaves no new folder behind. A folder
        // that already exists is not a failure.
        std::error_code failure;
        std::filesystem::create_directories(*options.directory, failure);
        if (failure) {
            write_stderr(program_message(escaped_name(*options.directory) + ": " + failure.message()));
            return 1;
        }
    }

    bool failed = false;
    std::unique_ptr<PictureFont> font;
    if (options.thumbnail > 0 ||
        std::any_of(options.formats.begin(), options.formats.end(),
                    [](Format f) { return f == Format::png || f == Format::apng || f == Format::svg; })) {
        font = std::make_unique<PictureFont>(options.font);
        if (!font->ready()) {
            write_stderr(program_message((options.font.empty() ? std::string("no font for the pictures: ")
                                                        : escaped_name(options.font) + ": ") +
                                 font->error()));
            // The run goes on without a usable font, as other formats may not need one, but its
            // exit status will be 1.
            failed = true;
        } else if (options.font_width == 9 && font->width() != 8) {
            write_stderr(program_message("--font-width 9 adds a ninth column to a font 8 pixels wide; this one is " +
                                 std::to_string(font->width())));
            return 1;
        }
    }

    // With SIGPIPE ignored, writing to a closed pipe fails with EPIPE, which the loop below
    // handles, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    guard_temporary_files();

    Converter converter(options, inputs, font.get());
    // hardware_concurrency may return 0 when the number is unknown.
    const unsigned online = std::max(1u, std::thread::hardware_concurrency());
    // No more workers than inputs: 8 processors and 3 inputs give 3. An empty list still gets one
    // worker, which returns at once.
    const std::size_t jobs = std::min<std::size_t>(options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : online,
                                                   std::max<std::size_t>(inputs.size(), 1));
    const bool progress = !options.quiet && inputs.size() > 1 && ::isatty(STDERR_FILENO) == 1;

    // The workers never take SIGINT or SIGTERM: the handler runs here.
    sigset_t ending, previous;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    // Blocked before the threads are made because a new thread inherits its creator's mask. A
    // signal that comes meanwhile stays pending until the mask is restored below.
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    std::vector<std::thread> workers;
    // `i` is captured by value, since the loop goes on changing it; it is the worker's own writer
    // number.
    for (std::size_t i = 0; i < jobs; ++i) workers.emplace_back([&converter, i] { converter.work(static_cast<int>(i)); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    bool output_failed = false;
    std::vector<IndexEntry> entries;
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        Outcome outcome;
        {
            std::unique_lock<std::mutex> guard(converter.lock);
            // Waits for this very input: if input 3 is done before input 0, its outcome stays in
            // its slot until its turn.
            converter.done.wait(guard, [&] { return converter.outcomes[index].ready; });
            // Moved out so that the printing below runs without the lock and the workers can go on
            // storing.
            outcome = std::move(converter.outcomes[index]);
        }
        if (progress) write_stderr("\r\x1b[K");
        if (!outcome.messages.empty()) write_stderr(outcome.messages);
        failed = failed || outcome.failed;
        if (outcome.entry) entries.push_back(std::move(*outcome.entry));
        if (!outcome.standard_output.empty() && !output_failed) {
            int failure = 0;
            if (!write_all_to(STDOUT_FILENO, outcome.standard_output, failure)) {
                output_failed = true;
                failed = true;
                // EPIPE means that the reader has gone, which gets no message, though the run
                // still counts as failed.
                if (failure != EPIPE) write_stderr(program_message(std::string("standard output: ") + std::strerror(failure)));
                converter.stop.store(true);
            }
        }
        if (output_failed) {
            // The rest are not waited for: their output has nowhere to go.
            break;
        }
        if (progress) {
            std::string line = "[";
            line += std::to_string(index + 1);
            line += '/';
            line += std::to_string(inputs.size());
            line += "] ";
            line += shown_name(inputs[index].path);
            write_stderr(progress_line(std::move(line)));
        }
    }
    if (progress) write_stderr("\r\x1b[K");
    // After an early break this keeps the workers from taking further inputs. They must be joined
    // before `converter`, which they use, is destroyed.
    converter.stop.store(true);
    for (auto& worker : workers) worker.join();
    if (options.index && !ending_by_signal()) {
        std::string page;
        // After an early break the entries are only those handed over so far.
        write_index_page(entries, escaped_name(base_name(*options.directory)), page);
        const std::string path = join(*options.directory, index_name);
        // Writer number 0 was the first worker's; it is free again now that the workers are
        // joined.
        if (!write_output_file(0, path, page, error)) {
            if (!ending_by_signal()) write_stderr(program_message(escaped_name(path) + ": " + error));
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace varnook

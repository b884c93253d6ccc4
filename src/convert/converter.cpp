#include "convert/converter.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "console/glyphs.h"
#include "convert/convert_options.h"
#include "convert/model_canvas.h"
#include "convert/output_files.h"
#include "convert/pictures.h"
#include "convert/sauce.h"
#include "convert/text_formats.h"
#include "process/process_frame.h"

namespace varnook {
namespace {

// Inputs no larger than this are read whole; larger files are read again
// for each canvas.
constexpr std::uint64_t read_whole_limit = 1 << 20;

struct Input {
    std::string path;      // what is opened; "-" for standard input
    std::string relative;  // its name under -O
    std::string failure;   // found while the inputs were listed
};

struct Outcome {
    std::string messages;         // whole lines for standard error
    std::string standard_output;  // bytes for standard output
    bool failed = false;
    bool ready = false;
};

std::string shown_name(const std::string& path) {
    return path == "-" ? std::string("standard input") : escaped_name(path);
}

std::string message(const std::string& text) { return std::string(convert_program) + ": " + text + "\n"; }

std::string base_name(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder outputs go to, which a walk does not enter.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

// The inputs below `folder`, in byte order of their names: regular files (or
// links to them); folders that are symbolic links are not walked. A folder
// that cannot be read is an input that failed.
void walk(const std::string& folder, const std::string& relative, const FolderIdentity& outputs,
          std::vector<Input>& inputs) {
    std::vector<std::string> names;
    std::error_code failure;
    for (std::filesystem::directory_iterator entry(folder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        names.push_back(entry->path().filename().string());
    }
    if (failure) {
        inputs.push_back({folder, relative, failure.message()});
        return;
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = join(folder, name);
        const std::string below = relative.empty() ? name : relative + "/" + name;
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0) continue;
        if (S_ISDIR(link.st_mode)) {
            if (!(outputs.known && link.st_dev == outputs.device && link.st_ino == outputs.inode)) {
                walk(path, below, outputs, inputs);
            }
            continue;
        }
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) inputs.push_back({path, below, {}});
    }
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
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = shown_name(list) + ": " + std::strerror(errno);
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
        if (end > start) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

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
    struct timespec modified {};

    ~LoadedInput() {
        if (owned && descriptor >= 0) ::close(descriptor);
    }
};

bool read_to_end(int descriptor, std::uint64_t limit, std::vector<std::uint8_t>& bytes, bool& too_large, int& error) {
    too_large = false;
    for (;;) {
        if (bytes.size() > limit) {
            too_large = true;
            return false;
        }
        const std::size_t old = bytes.size();
        bytes.resize(old + 65536);
        const ssize_t count = ::read(descriptor, bytes.data() + old, 65536);
        if (count < 0 && errno == EINTR) {
            bytes.resize(old);
            continue;
        }
        if (count < 0) {
            error = errno;
            bytes.resize(old);
            return false;
        }
        bytes.resize(old + static_cast<std::size_t>(count));
        if (count == 0) return true;
    }
}

bool load_input(const std::string& path, std::uint64_t max_bytes, LoadedInput& input, std::string& error) {
    if (path == "-") {
        input.descriptor = STDIN_FILENO;
    } else {
        input.descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (input.descriptor < 0) {
            error = std::strerror(errno);
            return false;
        }
        input.owned = true;
    }
    struct stat status {};
    if (::fstat(input.descriptor, &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = "is a folder (-r converts the files in it)";
        return false;
    }
    input.modified = status.st_mtim;
    const std::string too_large = "larger than --max-bytes (" + std::to_string(max_bytes) + " bytes)";
    if (S_ISREG(status.st_mode)) {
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
            if (count != static_cast<ssize_t>(tail.size())) {
                error = count < 0 ? std::strerror(errno) : "changed while it was read";
                return false;
            }
            SauceSplit split = split_sauce(tail, size);
            input.whole = false;
            input.start = here;
            input.data_size = split.data_size;
            input.sauce = std::move(split.record);
            return true;
        }
    }
    bool larger = false;
    int failure = 0;
    if (!read_to_end(input.descriptor, max_bytes, input.bytes, larger, failure)) {
        error = larger ? too_large : std::strerror(failure);
        return false;
    }
    const std::size_t tail = std::min<std::size_t>(input.bytes.size(), sauce_trailer_limit);
    SauceSplit split = split_sauce({input.bytes.data() + input.bytes.size() - tail, tail}, input.bytes.size());
    input.data_size = split.data_size;
    input.sauce = std::move(split.record);
    return true;
}

struct Converter {
    Converter(const ConvertOptions& chosen, const std::vector<Input>& listed, const PictureFont* picture_font)
        : options(chosen), inputs(listed), font(picture_font), outcomes(listed.size()) {}

    const ConvertOptions& options;
    const std::vector<Input>& inputs;
    const PictureFont* font;

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::vector<Outcome> outcomes;
    std::mutex lock;
    std::condition_variable done;

    std::string output_path(const Input& input, Format format, int page) const {
        if (options.output) return *options.output;
        std::string name = join(*options.directory, input.relative);
        if (page > 0) {
            char number[16];
            std::snprintf(number, sizeof number, ".p%03d", page);
            name += number;
        }
        return name + "." + format_extension(format);
    }

    bool writes_files() const { return options.directory || (options.output && *options.output != "-"); }

    // True when every output of the input is newer than the input.
    bool up_to_date(const Input& input) const {
        if (!options.update || input.path == "-") return false;
        struct stat source {};
        if (::stat(input.path.c_str(), &source) != 0) return false;
        for (Format format : options.formats) {
            const bool split = options.split_pages && options.canvas.value_or(default_canvas(format)) == CanvasKind::all;
            struct stat output {};
            if (::stat(output_path(input, format, split ? 1 : 0).c_str(), &output) != 0) return false;
            const auto& a = output.st_mtim;
            const auto& b = source.st_mtim;
            if (a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec)) return false;
        }
        return true;
    }

    // What a worker keeps from one input to the next, so that its buffers
    // are not allocated and faulted in again for each.
    struct Buffers {
        std::vector<std::uint8_t> input;
        std::string output;
    };

    void convert(int writer, const Input& input, Outcome& outcome, Buffers& buffers) {
        const std::string name = shown_name(input.path);
        auto fail = [&](const std::string& what, const std::string& why) {
            outcome.messages += message(what + ": " + why);
            outcome.failed = true;
        };
        if (!input.failure.empty()) return fail(name, input.failure);
        if (up_to_date(input)) return;

        LoadedInput loaded(buffers.input);
        std::string error;
        if (!load_input(input.path, options.max_bytes, loaded, error)) return fail(name, error);

        const SauceRecord* sauce = loaded.sauce ? &*loaded.sauce : nullptr;
        CanvasOptions canvas_options;
        canvas_options.columns = options.columns != 0 ? options.columns : sauce && sauce->width() ? sauce->width() : 80;
        canvas_options.rows = options.rows;
        canvas_options.max_rows = options.max_rows;
        const bool ice = options.ice || (sauce && sauce->non_blink());

        std::map<std::pair<CanvasKind, bool>, CanvasResult> drawn;
        auto canvases_for = [&](Format format) -> const CanvasResult* {
            const CanvasKind kind = options.canvas.value_or(default_canvas(format));
            const bool split = options.split_pages && kind == CanvasKind::all;
            const auto key = std::make_pair(kind, split);
            auto found = drawn.find(key);
            if (found != drawn.end()) return &found->second;
            canvas_options.kind = kind;
            canvas_options.split_pages = split;
            CanvasResult result;
            if (loaded.whole) {
                const auto* begin = loaded.bytes.data();
                canvas_options.expected_rows = std::count(begin, begin + loaded.data_size, '\n');
                ConvertSource source(loaded.bytes.data(), static_cast<std::size_t>(loaded.data_size), options.unix_lines);
                result = draw_canvases(source, canvas_options);
            } else {
                if (::lseek(loaded.descriptor, loaded.start, SEEK_SET) < 0) {
                    fail(name, std::strerror(errno));
                    return nullptr;
                }
                ConvertSource source(loaded.descriptor, loaded.data_size, options.unix_lines);
                result = draw_canvases(source, canvas_options);
                if (source.error != 0) {
                    fail(name, std::strerror(source.error));
                    return nullptr;
                }
            }
            if (result.capped() && !options.quiet) {
                outcome.messages += message("warning: " + name + ": needs " + std::to_string(result.rows_needed) +
                                            " rows; the first " + std::to_string(result.rows_kept()) +
                                            " are drawn (--max-rows)");
            }
            return &drawn.emplace(key, std::move(result)).first->second;
        };

        std::string title;
        if (options.title) title = escaped_name(*options.title);
        else if (sauce && !sauce->title.empty()) title = escaped_name(cp437_to_utf8(sauce->title));
        else title = input.path == "-" ? std::string("standard input") : escaped_name(input.path);

        std::string& bytes = buffers.output;
        for (Format format : options.formats) {
            if ((format == Format::png || format == Format::svg) && (font == nullptr || !font->ready())) {
                outcome.failed = true;  // said once, before the inputs
                continue;
            }
            const CanvasResult* result = canvases_for(format);
            if (result == nullptr) return;
            int page = 0;
            for (const Canvas& canvas : result->canvases) {
                if (result->canvases.size() > 1 || (options.split_pages && options.canvas.value_or(default_canvas(format)) == CanvasKind::all)) ++page;
                bytes.clear();
                switch (format) {
                case Format::utf8: write_utf8(canvas, {options.colours, ice, false}, bytes); break;
                case Format::ans: {
                    SauceFields fields;
                    fields.title = options.title ? utf8_to_cp437(*options.title) : sauce ? sauce->title : std::string();
                    fields.author = options.author ? utf8_to_cp437(*options.author) : sauce ? sauce->author : std::string();
                    fields.group = options.group ? utf8_to_cp437(*options.group) : sauce ? sauce->group : std::string();
                    if (sauce) fields.date = sauce->date;
                    write_ans(canvas, ice, fields, bytes);
                    break;
                }
                case Format::html: {
                    HtmlOptions html;
                    html.ice = ice;
                    html.fragment = options.fragment;
                    html.title = title;
                    html.font_url = options.font_url;
                    write_html(canvas, html, bytes);
                    break;
                }
                case Format::svg: font->svg(canvas, ice, title, bytes); break;
                case Format::png: font->png(canvas, ice, bytes); break;
                }
                if (!writes_files()) {
                    outcome.standard_output += bytes;
                    continue;
                }
                const std::string path = output_path(input, format, page);
                if (options.directory && input.relative.find('/') != std::string::npos) {
                    std::error_code ignored;
                    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
                }
                if (!write_output_file(writer, path, bytes, error)) {
                    if (ending_by_signal()) return;
                    fail(escaped_name(path), error);
                }
            }
        }
    }

    void work(int writer) {
        Buffers buffers;
        for (;;) {
            if (stop.load() || ending_by_signal()) return;
            const std::size_t index = next.fetch_add(1);
            if (index >= inputs.size()) return;
            Outcome outcome;
            convert(writer, inputs[index], outcome, buffers);
            std::lock_guard<std::mutex> guard(lock);
            outcome.ready = true;
            outcomes[index] = std::move(outcome);
            done.notify_all();
        }
    }
};

void write_stderr(const std::string& text) {
    int ignored = 0;
    write_all_to(STDERR_FILENO, text, ignored);
}

// The progress line cut to one line of the terminal, at a character's start.
std::string progress_line(std::string line) {
    winsize size {};
    const std::size_t columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (++characters > columns) {
            line.resize(i);
            break;
        }
    }
    return line;
}

int usage_error(const std::string& text) {
    write_stderr(message(text));
    write_stderr(convert_usage);
    return 2;
}

// The bytes of every UTF-8 glyph, for the way back to CP437.
const std::unordered_map<std::string, std::uint8_t>& glyph_bytes_of() {
    static const auto table = [] {
        std::unordered_map<std::string, std::uint8_t> map;
        for (int byte = 255; byte >= 0; --byte) {
            map[std::string(glyph_bytes(static_cast<std::uint8_t>(byte), GlyphSet::utf8))] = static_cast<std::uint8_t>(byte);
        }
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
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        const auto found = table.find(text.substr(i, length));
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
        write_stderr(message(error));
        return 1;
    }
    FolderIdentity outputs;
    if (options.directory) {
        struct stat status {};
        if (::stat(options.directory->c_str(), &status) == 0) outputs = {status.st_dev, status.st_ino, true};
    }
    std::vector<Input> inputs;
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
    if (options.output && inputs.size() > 1) return usage_error("-o writes one input; use -O DIR for several");
    if (options.directory) {
        std::unordered_map<std::string, std::size_t> writers;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (!inputs[i].failure.empty()) continue;
            for (Format format : options.formats) {
                const std::string path = join(*options.directory, inputs[i].relative) + "." + format_extension(format);
                const auto [place, fresh] = writers.emplace(path, i);
                if (!fresh && place->second != i) {
                    return usage_error(shown_name(inputs[place->second].path) + " and " + shown_name(inputs[i].path) +
                                       " would both write " + escaped_name(path));
                }
            }
        }
        std::error_code failure;
        std::filesystem::create_directories(*options.directory, failure);
        if (failure) {
            write_stderr(message(escaped_name(*options.directory) + ": " + failure.message()));
            return 1;
        }
    }

    bool failed = false;
    std::unique_ptr<PictureFont> font;
    if (std::any_of(options.formats.begin(), options.formats.end(),
                    [](Format f) { return f == Format::png || f == Format::svg; })) {
        font = std::make_unique<PictureFont>(options.font);
        if (!font->ready()) {
            write_stderr(message((options.font.empty() ? std::string("no font for png and svg: ")
                                                        : escaped_name(options.font) + ": ") +
                                 font->error()));
            failed = true;
        }
    }

    std::signal(SIGPIPE, SIG_IGN);
    guard_temporary_files();

    Converter converter(options, inputs, font.get());
    const unsigned online = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t jobs = std::min<std::size_t>(options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : online,
                                                   std::max<std::size_t>(inputs.size(), 1));
    const bool progress = !options.quiet && inputs.size() > 1 && ::isatty(STDERR_FILENO) == 1;

    // The workers never take SIGINT or SIGTERM: the handler runs here.
    sigset_t ending, previous;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, &previous);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < jobs; ++i) workers.emplace_back([&converter, i] { converter.work(static_cast<int>(i)); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    bool output_failed = false;
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        Outcome outcome;
        {
            std::unique_lock<std::mutex> guard(converter.lock);
            converter.done.wait(guard, [&] { return converter.outcomes[index].ready; });
            outcome = std::move(converter.outcomes[index]);
        }
        if (progress) write_stderr("\r\x1b[K");
        if (!outcome.messages.empty()) write_stderr(outcome.messages);
        failed = failed || outcome.failed;
        if (!outcome.standard_output.empty() && !output_failed) {
            int failure = 0;
            if (!write_all_to(STDOUT_FILENO, outcome.standard_output, failure)) {
                output_failed = true;
                failed = true;
                if (failure != EPIPE) write_stderr(message(std::string("standard output: ") + std::strerror(failure)));
                converter.stop.store(true);
            }
        }
        if (output_failed) {
            // The rest are not waited for: their output has nowhere to go.
            break;
        }
        if (progress) {
            write_stderr(progress_line("[" + std::to_string(index + 1) + "/" + std::to_string(inputs.size()) + "] " +
                                       shown_name(inputs[index].path)));
        }
    }
    if (progress) write_stderr("\r\x1b[K");
    converter.stop.store(true);
    for (auto& worker : workers) worker.join();
    return failed ? 1 : 0;
}

}  // namespace varnook

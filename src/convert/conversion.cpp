/*
 * Turns one input into its outputs. convert_input builds an InputConversion for a single run():
 * the input is loaded, its look settled from the options and its SAUCE record, then the formats
 * are rendered one by one into the shared buffer bytes_ and handed to emit, which writes them or
 * keeps them for standard output. Canvases are cached by kind and splitting, so formats that agree
 * share one drawing. A step returns false to stop the run, while a failed write only marks the
 * outcome and lets the others go on. OutputNames gives the paths, for writing and for the -u test
 * alike.
 */
#include "convert/conversion.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "convert/converter.h"
#include "convert/model_canvas.h"
#include "convert/output_files.h"
#include "convert/text_formats.h"
#include "process/process_frame.h"

namespace varnook {

// The input's own extension stays in the name, so logo.ans and logo.txt in one folder do not
// collide. Page 0 means no page number: "art/logo.ans" as png gives "art/logo.ans.png", and its
// page 3 "art/logo.ans.p003.png".
std::string OutputNames::relative_output(const Input& input, const char* extension, int page) {
    std::string name = input.relative;
    if (page > 0) {
        char number[16];
        std::snprintf(number, sizeof number, ".p%03d", page);
        name += number;
    }
    name += '.';
    name += extension;
    return name;
}

// With -o the extension and the page are ignored, so the one path serves a single output. Without
// it -O must be set, as the folder is dereferenced unchecked; callers ask writes_files first or
// rely on the parser's rule for -u.
std::string OutputNames::output_path(const Input& input, const char* extension, int page) const {
    if (options_.output) return *options_.output;
    return join(*options_.directory, relative_output(input, extension, page));
}

// A replay is one animation over the whole input, so it is never split, even when --split-pages is
// given.
bool OutputNames::split_format(Format format) const {
    return options_.split_pages && !replays(format) &&
           options_.canvas.value_or(default_canvas(format)) == CanvasKind::all;
}

bool OutputNames::replays(Format format) const { return format == Format::apng && options_.replay_ms; }

bool OutputNames::writes_files() const {
    return options_.directory || (options_.output && *options_.output != "-");
}

// Any file that cannot be examined, source or output, counts as out of date, so the conversion
// runs and reports the trouble itself. Standard input has no file time to compare and is converted
// each time.
bool OutputNames::up_to_date(const Input& input) const {
    if (!options_.update || input.path == "-") return false;
    struct stat source {};
    if (::stat(input.path.c_str(), &source) != 0) return false;
    auto newer = [&](const std::string& path) {
        struct stat output {};
        if (::stat(path.c_str(), &output) != 0) return false;
        // Strictly newer, down to the nanosecond: an output with the same time as its source is
        // made again, since the source may have changed within that same tick.
        const auto& a = output.st_mtim;
        const auto& b = source.st_mtim;
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    for (Format format : options_.formats) {
        // A split format is looked up by its first page, .p001, because the number of pages is not
        // known until the input is drawn.
        if (!newer(output_path(input, format_extension(format), split_format(format) ? 1 : 0))) return false;
    }
    return options_.thumbnail == 0 || newer(output_path(input, thumbnail_extension, 0));
}

namespace {

// The conversion of one input, from its load to its last output.
class InputConversion {
public:
    // A font that is not ready is turned into null, so the rest of the class has one test for "no
    // pictures".
    InputConversion(const ConvertOptions& options, const PictureFont* font, int writer, const Input& input,
                    Outcome& outcome, ConversionBuffers& buffers)
        : options_(options), names_(options), font_(font != nullptr && font->ready() ? font : nullptr),
          writer_(writer), input_(input), outcome_(outcome), bytes_(buffers.output), loaded_(buffers.input),
          name_(shown_name(input.path)) {}

    void run() {
        if (!input_.failure.empty()) return fail(name_, input_.failure);
        // With --index an input whose outputs are up to date is still read,
        // for its entry.
        skip_writes_ = names_.up_to_date(input_);
        if (skip_writes_ && !options_.index) return;
        if (!load_input(input_.path, options_.max_bytes, loaded_, error_)) return fail(name_, error_);
        // Must follow the load, which fills in the SAUCE record and the data size read there, and
        // precede the drawing, which uses the settled options.
        settle_looks();

        for (Format format : options_.formats) {
            const bool picture = format == Format::png || format == Format::apng || format == Format::svg;
            // Only the picture formats are passed over; with "-t png,utf8" and no font the text is
            // still written, though the outcome is failed.
            if (picture && font_ == nullptr) {
                outcome_.failed = true;  // said once, before the inputs
                continue;
            }
            if (!(names_.replays(format) ? write_replay(format) : write_canvases(format))) return;
        }
        if (options_.thumbnail > 0 && !write_thumbnail()) return;
        // Moved out last, once the links, the thumbnail and the size have been gathered. An input
        // with a failed output gets no entry.
        if (options_.index && !outcome_.failed) outcome_.entry = std::move(entry_);
    }

private:
    void fail(const std::string& what, const std::string& why) {
        outcome_.messages += program_message(what + ": " + why);
        outcome_.failed = true;
    }

    // The canvases' size, the colours, the pictures' geometry and the title:
    // the command line's, else what the input's record asks for.
    void settle_looks() {
        // Points into loaded_, which lives as long as this object. It stays null without a record,
        // hence the tests before each use.
        sauce_ = loaded_.sauce ? &*loaded_.sauce : nullptr;
        // 0 means "not given" in both places: --columns 132 wins over a SAUCE width of 160, and a
        // record with width 0 falls through to 80.
        canvas_options_.columns =
            options_.columns != 0 ? options_.columns : sauce_ && sauce_->width() ? sauce_->width() : 80;
        canvas_options_.rows = options_.rows;
        canvas_options_.max_rows = options_.max_rows;
        // The line feeds can be counted ahead only when the data is in memory. The count stops at
        // data_size, not at the end of the buffer.
        if (loaded_.whole) {
            const auto* begin = loaded_.bytes.data();
            canvas_options_.expected_rows = std::count(begin, begin + loaded_.data_size, '\n');
        }
        ice_ = options_.ice || (sauce_ && sauce_->non_blink());

        picture_.ice = ice_;
        picture_.transparent = options_.transparent;
        const int spacing = options_.font_width != 0 ? options_.font_width : sauce_ ? sauce_->letter_spacing() : 0;
        // A ninth column is added only to an 8-pixel font. --font-width 8 overrules a SAUCE
        // spacing of 9, as any non-zero option value is taken first.
        picture_.ninth_column = spacing == 9 && font_ != nullptr && font_->width() == 8;
        picture_.aspect =
            options_.aspect.value_or(sauce_ && sauce_->legacy_aspect() ? PixelAspect::dos : PixelAspect::square);
        picture_.scale = options_.scale;

        // The index names an input without a title by its name in the folder.
        const bool titled = options_.title || (sauce_ && !sauce_->title.empty());
        if (options_.title) title_ = escaped_name(*options_.title);
        else if (titled) title_ = escaped_name(cp437_to_utf8(sauce_->title));
        else title_ = input_.path == "-" ? std::string("standard input") : escaped_name(input_.path);
        entry_.name = input_.relative;
        entry_.title = titled ? title_ : escaped_name(input_.relative);
    }

    // Runs `use` over the input's data as the model reads it; false, and
    // the input failed, when it could not be read again.
    template <typename Use>
    bool with_source(Use use) {
        // Data in memory can be read any number of times. Otherwise each call reads the descriptor
        // again, which a second canvas kind or a replay needs.
        if (loaded_.whole) {
            ConvertSource source(loaded_.bytes.data(), static_cast<std::size_t>(loaded_.data_size),
                                 options_.unix_lines);
            use(source);
            return true;
        }
        // An earlier pass leaves the descriptor at its end, so each pass goes back to where the
        // data starts, which need not be offset 0.
        if (::lseek(loaded_.descriptor, loaded_.start, SEEK_SET) < 0) {
            fail(name_, std::strerror(errno));
            return false;
        }
        ConvertSource source(loaded_.descriptor, loaded_.data_size, options_.unix_lines);
        use(source);
        // A read error shows only after `use` has run, so what it made from a partial read must be
        // dropped when this returns false.
        if (source.error == 0) return true;
        fail(name_, std::strerror(source.error));
        return false;
    }

    // The canvases of a kind, drawn once for every format that asks for them.
    const CanvasResult* canvases_for(CanvasKind kind, bool split) {
        // Splitting is part of the key because the thumbnail asks for the unsplit drawing of a
        // kind that the formats may have drawn split.
        const auto key = std::make_pair(kind, split);
        const auto found = drawn_.find(key);
        if (found != drawn_.end()) return &found->second;
        canvas_options_.kind = kind;
        canvas_options_.split_pages = split;
        CanvasResult result;
        if (!with_source([&](ConvertSource& source) { result = draw_canvases(source, canvas_options_); })) {
            return nullptr;
        }
        if (result.capped() && !options_.quiet) {
            std::string warning = "warning: ";
            warning += name_;
            warning += ": needs ";
            warning += std::to_string(result.rows_needed);
            warning += " rows; the first ";
            warning += std::to_string(result.rows_kept());
            warning += " are drawn (--max-rows)";
            outcome_.messages += program_message(warning);
        }
        // The pointer stays good while later kinds are added, since a std::map does not move its
        // elements.
        return &drawn_.emplace(key, std::move(result)).first->second;
    }

    // Writes the output in bytes_ (unless it is up to date) and lists it for
    // the index; false when a signal ends the run.
    bool emit(const char* extension, int page, const std::string& label) {
        if (!names_.writes_files()) {
            outcome_.standard_output += bytes_;
            return true;
        }
        const std::string path = names_.output_path(input_, extension, page);
        // An up-to-date output is not written again, but its link below is still recorded for the
        // index.
        if (!skip_writes_) {
            // Only inputs found below a folder have a slash in their name. An error is left for
            // the write that follows to report.
            if (options_.directory && input_.relative.find('/') != std::string::npos) {
                std::error_code ignored;
                std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            }
            // A write broken off by a signal stops the whole input without a message. Any other
            // failure is recorded and returns true, so the remaining outputs are still tried.
            if (!write_output_file(writer_, path, bytes_, error_)) {
                if (ending_by_signal()) return false;
                fail(escaped_name(path), error_);
                return true;
            }
        }
        entry_.links.push_back({label, OutputNames::relative_output(input_, extension, page)});
        return true;
    }

    // Reads the input afresh instead of using the cached canvases, as the replay shows the run and
    // not its final state. replay_ms is set whenever replays() sent the format this way.
    bool write_replay(Format format) {
        ReplayOptions replay;
        replay.columns = canvas_options_.columns;
        replay.rows = canvas_options_.rows;
        replay.frame_ms = *options_.replay_ms;
        bytes_.clear();
        if (!skip_writes_ &&
            !with_source([&](ConvertSource& source) { font_->replay(source, replay, picture_, bytes_); })) {
            return false;
        }
        return emit(format_extension(format), 0, "replay");
    }

    // The format's canvas, or each of its pages.
    bool write_canvases(Format format) {
        const bool split = names_.split_format(format);
        const CanvasResult* result = canvases_for(options_.canvas.value_or(default_canvas(format)), split);
        if (result == nullptr) return false;
        int page = 0;
        for (const Canvas& canvas : result->canvases) {
            // A split format numbers even a lone page, giving .p001, the name up_to_date looks
            // for. A single unsplit canvas keeps page 0 and so has no number.
            if (result->canvases.size() > 1 || split) ++page;
            bytes_.clear();
            // The canvases are drawn even when nothing is written, because their number decides
            // the links in the index.
            if (!skip_writes_) write_format(format, canvas);
            std::string label = format_name(format);
            if (page > 0) {
                label += " p";
                label += std::to_string(page);
            }
            if (!emit(format_extension(format), page, label)) return false;
        }
        return true;
    }

    // The thumbnail of the pictures' canvas, which also gives the index its size.
    bool write_thumbnail() {
        if (font_ == nullptr) {
            outcome_.failed = true;
            return true;
        }
        const CanvasResult* result = canvases_for(options_.canvas.value_or(CanvasKind::page), false);
        if (result == nullptr) return false;
        const Canvas& canvas = result->canvases.front();
        entry_.columns = canvas.columns;
        entry_.rows = canvas.rows;
        bytes_.clear();
        if (!skip_writes_) font_->thumbnail(canvas, picture_, options_.thumbnail, bytes_);
        // emit lists the thumbnail as an ordinary link; it is taken off again and kept in its own
        // field. The count is compared because emit adds no link after a failed write or for
        // standard output.
        const std::size_t links = entry_.links.size();
        if (!emit(thumbnail_extension, 0, "thumbnail")) return false;
        if (entry_.links.size() > links) {
            entry_.thumbnail = std::move(entry_.links.back().path);
            entry_.links.pop_back();
        }
        return true;
    }

    // One canvas in one format (not a replay), into bytes_.
    void write_format(Format format, const Canvas& canvas) {
        switch (format) {
        case Format::utf8: {
            Utf8Options utf8;
            utf8.colours = options_.colours;
            utf8.ice = ice_;
            utf8.default_background = options_.default_background;
            write_utf8(canvas, utf8, bytes_);
            break;
        }
        case Format::ans: {
            SauceFields fields;
            // Option values are UTF-8 and are converted to code page 437; fields from the record
            // are copied as they are. Each field falls back by itself, so --title alone keeps the
            // recorded author and group.
            fields.title = options_.title ? utf8_to_cp437(*options_.title) : sauce_ ? sauce_->title : std::string();
            fields.author = options_.author ? utf8_to_cp437(*options_.author) : sauce_ ? sauce_->author : std::string();
            fields.group = options_.group ? utf8_to_cp437(*options_.group) : sauce_ ? sauce_->group : std::string();
            if (sauce_) fields.date = sauce_->date;
            write_ans(canvas, ice_, fields, bytes_);
            break;
        }
        case Format::html: {
            HtmlOptions html;
            html.ice = ice_;
            html.transparent = options_.transparent;
            html.fragment = options_.fragment;
            html.title = title_;
            html.font_url = options_.font_url;
            write_html(canvas, html, bytes_);
            break;
        }
        case Format::svg: font_->svg(canvas, picture_, title_, bytes_); break;
        case Format::png: font_->png(canvas, picture_, bytes_); break;
        case Format::apng: font_->apng(canvas, picture_, bytes_); break;
        }
    }

    const ConvertOptions& options_;
    const OutputNames names_;
    const PictureFont* font_;  // null without one
    const int writer_;
    const Input& input_;
    Outcome& outcome_;
    std::string& bytes_;  // the output being written
    LoadedInput loaded_;
    const std::string name_;
    std::string error_;
    // True when the outputs are up to date but the index still needs the input's entry.
    bool skip_writes_ = false;

    const SauceRecord* sauce_ = nullptr;
    CanvasOptions canvas_options_;
    bool ice_ = false;
    PictureOptions picture_;
    std::string title_;
    std::map<std::pair<CanvasKind, bool>, CanvasResult> drawn_;
    IndexEntry entry_;
};

}  // namespace

void convert_input(const ConvertOptions& options, const PictureFont* font, int writer, const Input& input,
                   Outcome& outcome, ConversionBuffers& buffers) {
    InputConversion(options, font, writer, input, outcome, buffers).run();
}

}  // namespace varnook

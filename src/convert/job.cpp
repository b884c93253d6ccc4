#include "convert/job.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "convert/canvas/markup_check.h"
#include "convert/check.h"
#include "convert/canvas/pages.h"
#include "convert/canvas/replay.h"
#include "convert/canvas/source.h"
#include "convert/formats/output_sink.h"
#include "convert/formats/text.h"
#include "convert/look.h"
#include "convert/messages.h"
#include "convert/output_files.h"
#include "process/escaped_name.h"

namespace varnook {
namespace {

// The conversion of one input, from its load to its last output.
class InputJob {
public:
    InputJob(const ConvertOptions& options, const BitmapFont* font, int writer, const Input& input, Outcome& outcome,
             JobBuffers& buffers, const OutputPlaces& places)
        : options_(options), names_(options), font_(font), writer_(writer), input_(input), outcome_(outcome),
          places_(places), bytes_(buffers.output), loaded_(buffers.input), name_(shown_name(input.path)) {}

    void run() {
        entry_.name = input_.relative;
        entry_.title = input_.relative;
        convert();
        // The index lists every input, with a note for one that failed; the
        // report the inputs it read.
        if (options_.batch_outputs.empty()) return;
        if (outcome_.failed && entry_.failure.empty()) entry_.failure = first_failure_;
        outcome_.entry = std::move(entry_);
    }

private:
    void convert() {
        if (!input_.failure.empty()) return fail(name_, input_.failure);
        // -u writes nothing for an input whose every output is newer than it.
        // A split format's pages are counted only by a run of the model, so
        // the first look takes its first page alone; an input that passes it
        // is run, and then each of the pages that run draws must be there and
        // newer too. Any page missing or older converts the whole input
        // again, with the canvases of that run. That is exact where the names
        // there are cannot be: a last page gone leaves no gap, and a count
        // kept from the run before would be one more record to keep true.
        // (The options record, when it differs, has turned -u off already.)
        // With --index an input whose outputs are up to date is still read,
        // for its entry.
        skip_writes_ = places_.files.up_to_date(options_, input_, 1);
        const Format* const split = split_format();
        if (skip_writes_ && split == nullptr && !options_.index && !options_.gathers_facts()) return;
        if (!load_input(input_.path, options_.max_bytes, options_.unix_lines, loaded_, error_))
            return fail(name_, error_);
        settle();
        if (skip_writes_ && split != nullptr) {
            const CanvasResult* pages = canvases_for(options_.canvas.value_or(split->canvas), true);
            if (pages == nullptr) return;
            skip_writes_ = places_.files.up_to_date(options_, input_, static_cast<int>(pages->canvases.size()));
            if (skip_writes_ && !options_.index && !options_.gathers_facts()) return;
        }
        for (const Format* format : options_.outputs) {
            if (format->needs_font && font_ == nullptr) {
                outcome_.failed = true;  // said once, before the inputs
                continue;
            }
            if (!(options_.replays(*format) ? write_replay(*format) : write_canvases(*format))) return;
        }
        if (options_.gathers_facts()) report();
    }

    // The first of the formats written one output a page, or null.
    const Format* split_format() const {
        for (const Format* format : options_.outputs) {
            if (names_.split_format(*format)) return format;
        }
        return nullptr;
    }

    // The input's record for the report, from the run of its page canvas
    // (run here when no format drew one), and the breaks of --check.
    void report() {
        if (!facts_made_) {
            CanvasOptions counted = canvas_options_;
            counted.kind = CanvasKind::page;
            counted.split_pages = false;
            counted.max_rows = 0;  // only counted
            counted.facts = &entry_.report.facts;
            if (!with_source([&](ModelSource& source) { draw_canvases(source, counted); })) return;
        }
        ReportRecord& record = entry_.report;
        record.made = true;
        record.columns = canvas_options_.columns;
        record.rows = canvas_options_.rows;
        record.bytes = entry_.bytes;
        record.data_bytes = loaded_.data_size;
        record.sauce = loaded_.sauce;
        record.ice = look_.ice;
        record.bps = options_.bps;
        for (const std::string& broken : broken_rules(record, options_.checks)) {
            outcome_.messages += escaped_name(input_.relative) + ": " + broken + "\n";
            outcome_.failed = true;
        }
    }

    void fail(const std::string& what, const std::string& why) {
        outcome_.messages += program_message(what + ": " + why);
        if (!outcome_.failed) first_failure_ = why;
        outcome_.failed = true;
    }

    // The bound on the bytes of one input's outputs (--max-output): a sink
    // over the one an output is written to, which checks the input's
    // running total before each pass_on and when the output is whole. An
    // input that passes it is refused, with no further output: its file is
    // never put in place, and no byte past the bound reaches standard
    // output.
    struct OutputBound {};
    bool within_max_output(std::uint64_t pending) const { return written_ + pending <= options_.max_output; }
    void fail_max_output() {
        fail(name_, "its outputs pass " + std::to_string(options_.max_output) + " bytes (--max-output)");
    }
    class BoundedSink final : public OutputSink {
    public:
        BoundedSink(OutputSink& inner, const InputJob& job) : OutputSink(inner.bytes()), inner_(inner), job_(job) {}
        void pass_on() override {
            if (!job_.within_max_output(total())) throw OutputBound{};
            const std::size_t before = bytes().size();
            inner_.pass_on();
            passed_ += before - std::min(before, bytes().size());
        }
        // The bytes of this output so far.
        std::uint64_t total() const { return passed_ + inner_.bytes().size(); }

    private:
        OutputSink& inner_;
        const InputJob& job_;
        std::uint64_t passed_ = 0;
    };
    // Draws an output with `write` into `sink` within the bound; false when
    // the input could not be read again, or passed the bound (and failed).
    template <typename Write>
    bool bounded(OutputSink& sink, Write& write) {
        BoundedSink bounded_sink(sink, *this);
        try {
            if (!write(static_cast<OutputSink&>(bounded_sink))) return false;
            if (!within_max_output(bounded_sink.total())) throw OutputBound{};
        } catch (const OutputBound&) {
            bytes_.clear();
            fail_max_output();
            return false;
        }
        written_ += bounded_sink.total();
        return true;
    }

    // One warning, unless -q.
    void warn(const std::string& text) {
        if (!options_.quiet) outcome_.messages += program_message("warning: " + name_ + ": " + text);
    }

    // Warns of an input that does not look like @-code text.
    void check_markup() {
        if (options_.quiet && !options_.gathers_facts()) return;
        std::string unlike;
        if (loaded_.whole) {
            unlike = unlike_markup({loaded_.bytes.data(), static_cast<std::size_t>(loaded_.data_size)},
                                   options_.unix_lines);
        } else {
            std::vector<std::uint8_t> head(
                static_cast<std::size_t>(std::min<std::uint64_t>(loaded_.data_size, markup_check_bytes)));
            const ssize_t count = ::pread(loaded_.descriptor, head.data(), head.size(), loaded_.start);
            if (count > 0) unlike = unlike_markup({head.data(), static_cast<std::size_t>(count)}, options_.unix_lines);
        }
        entry_.report.unlike = unlike;
        if (!unlike.empty()) warn(unlike);
    }

    // The look, the canvases' size and the index entry's names, once.
    void settle() {
        const SauceRecord* record = loaded_.sauce ? &*loaded_.sauce : nullptr;
        look_ = settle_look(options_, input_, record, font_);
        canvas_options_.columns = settle_columns(options_, record);
        canvas_options_.rows = options_.rows;
        canvas_options_.max_rows = options_.max_rows;
        if (loaded_.whole) {
            const auto* begin = loaded_.bytes.data();
            canvas_options_.expected_rows = std::count(begin, begin + loaded_.data_size, '\n');
        }
        // The index names an input without a title by its name in the folder.
        entry_.title = input_title(options_, input_, record);
        if (record != nullptr) {
            entry_.author = cp437_to_utf8(record->author);
            entry_.group = cp437_to_utf8(record->group);
            entry_.date = record->date;
        }
        struct stat status {};
        entry_.bytes = loaded_.whole ? loaded_.bytes.size()
                       : ::fstat(loaded_.descriptor, &status) == 0 ? static_cast<std::uint64_t>(status.st_size)
                                                                  : loaded_.data_size;
        check_markup();
    }

    // Runs `use` over the input's data as the model reads it; false, and
    // the input failed, when it could not be read again.
    template <typename Use>
    bool with_source(Use use) {
        if (loaded_.whole) {
            ModelSource source(loaded_.bytes.data(), static_cast<std::size_t>(loaded_.data_size), options_.unix_lines);
            use(source);
            return true;
        }
        if (::lseek(loaded_.descriptor, loaded_.start, SEEK_SET) < 0) {
            fail(name_, std::strerror(errno));
            return false;
        }
        ModelSource source(loaded_.descriptor, loaded_.data_size, options_.unix_lines);
        use(source);
        if (source.error == 0) return true;
        fail(name_, std::strerror(source.error));
        return false;
    }

    // The canvases of a kind, drawn once for every format that asks for them.
    const CanvasResult* canvases_for(CanvasKind kind, bool split) {
        const auto key = std::make_pair(kind, split);
        const auto found = drawn_.find(key);
        if (found != drawn_.end()) return &found->second;
        canvas_options_.kind = kind;
        canvas_options_.split_pages = split;
        // The report's facts come from the first page canvas drawn, if any.
        const bool facts = options_.gathers_facts() && !facts_made_ && kind == CanvasKind::page && !split;
        canvas_options_.facts = facts ? &entry_.report.facts : nullptr;
        CanvasResult result;
        if (!with_source([&](ModelSource& source) { result = draw_canvases(source, canvas_options_); })) {
            return nullptr;
        }
        facts_made_ = facts_made_ || facts;
        // Said once an input, whatever canvases it draws.
        if (result.capped() && !capped_) {
            capped_ = true;
            warn("needs " + std::to_string(result.rows_needed) + " rows; the first " +
                 std::to_string(result.rows_kept()) + " are drawn (--max-rows)");
        }
        entry_.run_ms = result.run_ms;
        return &drawn_.emplace(key, std::move(result)).first->second;
    }

    // Writes an output with `write` (which draws it into the sink it is
    // given; false when the input could not be read again) unless it is up
    // to date, and lists it for the index; false when the job ends here.
    template <typename Write>
    bool emit(const Format& format, int page, const std::string& label, Write write) {
        bytes_.clear();
        if (!names_.writes_files()) {
            StandardOutputSink sink(bytes_, places_.standard_output, places_.index, outcome_.standard_output);
            const std::size_t held = outcome_.standard_output.size();
            if (!bounded(sink, write)) {
                // What this output kept back is not written either.
                outcome_.standard_output.resize(std::min(held, outcome_.standard_output.size()));
                return false;
            }
            sink.finish();
            return true;
        }
        const std::string path = names_.output_path(input_, format, page);
        if (!skip_writes_) {
            FileSink sink(bytes_, places_.files, writer_);
            if (!sink.open(path, error_)) return failed_output(path);
            if (!bounded(sink, write)) return false;
            if (!sink.commit(error_)) return failed_output(path);
        }
        std::string relative = OutputNames::relative_output(input_, format, page);
        // The index shows an input by its thumbnail, and links its other outputs.
        if (format.chosen_by == ChosenBy::thumbnail_option) {
            entry_.thumbnail = std::move(relative);
            return true;
        }
        // The card opens the page (its first), whatever the order of -t.
        if (&format == page_format(options_.formats) && entry_.page.empty()) entry_.page = relative;
        entry_.links.push_back({label, std::move(relative)});
        return true;
    }

    // An output that could not be written, said unless a signal ends the
    // run; false when one does.
    bool failed_output(const std::string& path) {
        if (ending_by_signal()) return false;
        fail(escaped_name(path), error_);
        return true;
    }

    bool write_replay(const Format& format) {
        return emit(format, 0, "replay", [&](OutputSink& sink) {
            ReplayOptions replay_options;
            replay_options.columns = canvas_options_.columns;
            replay_options.rows = canvas_options_.rows;
            replay_options.frame_ms = *options_.replay_ms;
            replay_options.max_frames = options_.max_frames;
            bool read = true;
            ReplayCut cut = ReplayCut::none;
            // Run once to count the frames and once to write them: the input
            // is read from its start each time.
            format.write_replay(look_, replay_options.columns, replay_options.rows, [&](FrameSink& frames) {
                read = with_source([&](ModelSource& source) {
                    const ReplaySummary summary = replay(source, replay_options, frames);
                    entry_.run_ms = summary.model_ms;
                    cut = summary.cut;
                });
                return read && cut == ReplayCut::none;
            }, sink);
            if (read && cut != ReplayCut::none) {
                fail(name_, cut == ReplayCut::frames
                                ? "the replay has more than " + std::to_string(options_.max_frames) +
                                      " frames (--max-frames)"
                                : "the replay runs longer than " + std::to_string(longest_replay_ms / 3600000) +
                                      " hours of the viewer's time");
            }
            return read && cut == ReplayCut::none;
        });
    }

    // The format's canvas, or each of its pages.
    bool write_canvases(const Format& format) {
        const bool split = names_.split_format(format);
        const CanvasResult* result = canvases_for(options_.canvas.value_or(format.canvas), split);
        if (result == nullptr) return false;
        int page = 0;
        for (const Canvas& canvas : result->canvases) {
            if (result->canvases.size() > 1 || split) ++page;
            if (format.needs_font && !skip_writes_) {
                const std::string too_large =
                    oversized_picture(canvas, look_, format.chosen_by != ChosenBy::thumbnail_option);
                if (!too_large.empty()) {
                    fail(name_, too_large);
                    return false;
                }
            }
            if (format.chosen_by == ChosenBy::thumbnail_option) {
                entry_.columns = canvas.columns;
                entry_.rows = canvas.rows;
            }
            std::string label(format.name);
            if (page > 0) label += " p" + std::to_string(page);
            if (split) look_.pages = page_links(format, page, static_cast<int>(result->canvases.size()));
            const auto draw = [&](OutputSink& sink) {
                format.write(canvas, look_, sink);
                return true;
            };
            const bool written = emit(format, page, label, draw);
            look_.pages = {};
            if (!written) return false;
        }
        return true;
    }

    // The place of page `page` of `count` among the input's outputs in
    // `format`, which are all in one folder.
    PageLinks page_links(const Format& format, int page, int count) const {
        PageLinks links;
        links.number = page;
        links.count = count;
        const auto name = [&](int other) { return base_name(OutputNames::relative_output(input_, format, other)); };
        if (page > 1) {
            links.first = name(1);
            links.previous = name(page - 1);
        }
        if (page < count) {
            links.next = name(page + 1);
            links.last = name(count);
        }
        return links;
    }

    const ConvertOptions& options_;
    const OutputNames names_;
    const BitmapFont* font_;  // null without one
    const int writer_;
    const Input& input_;
    Outcome& outcome_;
    const OutputPlaces& places_;
    std::string& bytes_;  // the output being written
    LoadedInput loaded_;
    const std::string name_;
    std::string error_;
    bool skip_writes_ = false;
    bool capped_ = false;
    bool facts_made_ = false;
    std::string first_failure_;
    std::uint64_t written_ = 0;  // bytes of this input's outputs so far

    Look look_;
    CanvasOptions canvas_options_;
    std::map<std::pair<CanvasKind, bool>, CanvasResult> drawn_;
    IndexEntry entry_;
};

}  // namespace

void convert_input(const ConvertOptions& options, const BitmapFont* font, int writer, const Input& input,
                   Outcome& outcome, JobBuffers& buffers, const OutputPlaces& places) {
    InputJob(options, font, writer, input, outcome, buffers, places).run();
}

}  // namespace varnook

#include "convert/job.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "convert/canvas/pages.h"
#include "convert/canvas/replay.h"
#include "convert/canvas/source.h"
#include "convert/formats/output_sink.h"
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
             JobBuffers& buffers)
        : options_(options), names_(options), font_(font), writer_(writer), input_(input), outcome_(outcome),
          bytes_(buffers.output), loaded_(buffers.input), name_(shown_name(input.path)) {}

    void run() {
        if (!input_.failure.empty()) return fail(name_, input_.failure);
        // With --index an input whose outputs are up to date is still read,
        // for its entry.
        skip_writes_ = names_.up_to_date(input_);
        if (skip_writes_ && !options_.index) return;
        if (!load_input(input_.path, options_.max_bytes, loaded_, error_)) return fail(name_, error_);
        settle();
        for (const Format* format : options_.outputs) {
            if (format->needs_font && font_ == nullptr) {
                outcome_.failed = true;  // said once, before the inputs
                continue;
            }
            if (!(options_.replays(*format) ? write_replay(*format) : write_canvases(*format))) return;
        }
        if (options_.index && !outcome_.failed) outcome_.entry = std::move(entry_);
    }

private:
    void fail(const std::string& what, const std::string& why) {
        outcome_.messages += program_message(what + ": " + why);
        outcome_.failed = true;
    }

    // The bound on the bytes of one input's outputs (--max-output), checked
    // whenever a writer passes its bytes on and when an output is whole; an
    // input that passes it is refused, with no further output.
    struct OutputBound {};
    bool within_max_output(std::size_t pending) const { return written_ + pending <= options_.max_output; }
    void fail_max_output() {
        fail(name_, "its outputs pass " + std::to_string(options_.max_output) + " bytes (--max-output)");
    }
    class BoundedSink final : public OutputSink {
    public:
        BoundedSink(std::string& bytes, const InputJob& job) : OutputSink(bytes), job_(job) {}
        void pass_on() override {
            if (!job_.within_max_output(bytes().size())) throw OutputBound{};
        }

    private:
        const InputJob& job_;
    };
    // Runs a writer; false, and the input failed, when it passed the bound.
    template <typename Write>
    bool bounded(Write write) {
        try {
            write();
            return true;
        } catch (const OutputBound&) {
            bytes_.clear();
            fail_max_output();
            return false;
        }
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
        entry_.name = input_.relative;
        entry_.title = given_title(options_, record).value_or(input_.relative);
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
        CanvasResult result;
        if (!with_source([&](ModelSource& source) { result = draw_canvases(source, canvas_options_); })) {
            return nullptr;
        }
        if (result.capped() && !options_.quiet) {
            outcome_.messages += program_message("warning: " + name_ + ": needs " + std::to_string(result.rows_needed) +
                                                 " rows; the first " + std::to_string(result.rows_kept()) +
                                                 " are drawn (--max-rows)");
        }
        return &drawn_.emplace(key, std::move(result)).first->second;
    }

    // Writes the output in bytes_ (unless it is up to date) and lists it for
    // the index; false when a signal ends the run.
    bool emit(const Format& format, int page, const std::string& label) {
        if (!skip_writes_ && !within_max_output(bytes_.size())) {
            fail_max_output();
            return false;
        }
        written_ += bytes_.size();
        if (!names_.writes_files()) {
            outcome_.standard_output += bytes_;
            return true;
        }
        const std::string path = names_.output_path(input_, format, page);
        if (!skip_writes_) {
            if (options_.directory && input_.relative.find('/') != std::string::npos) {
                std::error_code ignored;
                std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
            }
            if (!write_output_file(writer_, path, bytes_, error_)) {
                if (ending_by_signal()) return false;
                fail(escaped_name(path), error_);
                return true;
            }
        }
        std::string relative = OutputNames::relative_output(input_, format, page);
        // The index shows an input by its thumbnail, and links its other outputs.
        if (format.chosen_by == ChosenBy::thumbnail_option) entry_.thumbnail = std::move(relative);
        else entry_.links.push_back({label, std::move(relative)});
        return true;
    }

    bool write_replay(const Format& format) {
        bytes_.clear();
        if (!skip_writes_) {
            ReplayOptions replay_options;
            replay_options.columns = canvas_options_.columns;
            replay_options.rows = canvas_options_.rows;
            replay_options.frame_ms = *options_.replay_ms;
            replay_options.max_frames = options_.max_frames;
            bool read = true;
            ReplayCut cut = ReplayCut::none;
            BoundedSink sink(bytes_, *this);
            // Run once to count the frames and once to write them: the input
            // is read from its start each time.
            const bool within = bounded([&] {
                format.write_replay(look_, replay_options.columns, replay_options.rows, [&](FrameSink& frames) {
                    read = with_source([&](ModelSource& source) { cut = replay(source, replay_options, frames).cut; });
                    return read && cut == ReplayCut::none;
                }, sink);
            });
            if (!read || !within) return false;
            if (cut != ReplayCut::none) {
                fail(name_, cut == ReplayCut::frames
                                ? "the replay has more than " + std::to_string(options_.max_frames) +
                                      " frames (--max-frames)"
                                : "the replay runs longer than " + std::to_string(longest_replay_ms / 3600000) +
                                      " hours of the viewer's time");
                return false;
            }
        }
        return emit(format, 0, "replay");
    }

    // The format's canvas, or each of its pages.
    bool write_canvases(const Format& format) {
        const bool split = names_.split_format(format);
        const CanvasResult* result = canvases_for(options_.canvas.value_or(format.canvas), split);
        if (result == nullptr) return false;
        int page = 0;
        for (const Canvas& canvas : result->canvases) {
            if (result->canvases.size() > 1 || split) ++page;
            bytes_.clear();
            if (format.needs_font && !skip_writes_) {
                const std::string too_large =
                    oversized_picture(canvas, look_, format.chosen_by != ChosenBy::thumbnail_option);
                if (!too_large.empty()) {
                    fail(name_, too_large);
                    return false;
                }
            }
            if (!skip_writes_) {
                BoundedSink sink(bytes_, *this);
                if (!bounded([&] { format.write(canvas, look_, sink); })) return false;
            }
            if (format.chosen_by == ChosenBy::thumbnail_option) {
                entry_.columns = canvas.columns;
                entry_.rows = canvas.rows;
            }
            std::string label(format.name);
            if (page > 0) label += " p" + std::to_string(page);
            if (!emit(format, page, label)) return false;
        }
        return true;
    }

    const ConvertOptions& options_;
    const OutputNames names_;
    const BitmapFont* font_;  // null without one
    const int writer_;
    const Input& input_;
    Outcome& outcome_;
    std::string& bytes_;  // the output being written
    LoadedInput loaded_;
    const std::string name_;
    std::string error_;
    bool skip_writes_ = false;
    std::uint64_t written_ = 0;  // bytes of this input's outputs so far

    Look look_;
    CanvasOptions canvas_options_;
    std::map<std::pair<CanvasKind, bool>, CanvasResult> drawn_;
    IndexEntry entry_;
};

}  // namespace

void convert_input(const ConvertOptions& options, const BitmapFont* font, int writer, const Input& input,
                   Outcome& outcome, JobBuffers& buffers) {
    InputJob(options, font, writer, input, outcome, buffers).run();
}

}  // namespace varnook

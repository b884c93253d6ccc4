// The converter's messages: its lines on standard error and the names they
// show.
#pragma once

#include <string>

namespace varnook {

// A line for standard error: the program's name, then `text`.
std::string program_message(const std::string& text);

// An input's name as messages show it ("standard input" for "-").
std::string shown_name(const std::string& path);

// Writes `text` to standard error.
void write_stderr(const std::string& text);

// A progress line cut to one line of standard error's terminal, at a
// character's start.
std::string progress_line(std::string line);

// Shows `line` (from progress_line()) as the progress line, once the one
// before is cleared.
void show_progress(const std::string& line);
// Clears the progress line, if one is shown.
void clear_progress();
// The same from a signal handler: only async-signal-safe calls.
void clear_progress_after_signal();

}  // namespace varnook

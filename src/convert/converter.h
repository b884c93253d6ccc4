// The converter's run: its command line, the inputs it names (files,
// folders, a list of names, standard input), their conversion on worker
// threads and their outputs, with the messages and exit status.
#pragma once

#include <string>

namespace varnook {

inline constexpr char convert_program[] = "varnook-convert";

// The whole program; its exit status (0 all converted, 1 a failure, 2 a
// usage error).
int run_converter(int argc, char** argv);

// UTF-8 text as CP437 bytes: each character as the byte whose glyph it is,
// '?' where there is none.
std::string utf8_to_cp437(const std::string& text);

}  // namespace varnook

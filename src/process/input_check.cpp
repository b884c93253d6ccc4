/*
 * Sorts the first argument by asking the file system about it, without opening it. input_check
 * turns the answer into an errno, and check_first_argument reads the two option names out of that
 * errno; the texts they ask for are built here as well.
 */
#include "process/input_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace varnook {

int input_check(const std::string& name) {
    if (name.empty()) return 0;
    struct stat found {};
    if (::stat(name.c_str(), &found) != 0) return errno;
    if (S_ISDIR(found.st_mode)) return EISDIR;
    // AT_EACCESS tests with the effective user and group, the ones open goes by; the default would
    // test the real ones.
    if (::faccessat(AT_FDCWD, name.c_str(), R_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

FirstArgumentCheck check_first_argument(const std::string& name) {
    const int error = input_check(name);
    if (error == 0) return {};
    // An existing but unreadable file named --help gives EACCES, so it is reported as unusable.
    if (error == ENOENT && name == "--help") return {FirstArgument::usage, 0};
    if (error == ENOENT && name == "--version") return {FirstArgument::version, 0};
    return {FirstArgument::unusable, error};
}

std::string usage_text() {
    return "usage: varnook [FILE]\n"
           "Shows FILE, or standard input when FILE is missing or empty, with its\n"
           "@-code colours on the terminal, one byte every 2 ms after a title line.\n"
           "There are no options: FILE is always a file's name.\n"
           "VARNOOK_SCREEN=COLUMNSxROWS (each 1-256, e.g. 80x25) fixes the screen's size.\n"
           "Ctrl-C ends the run. See varnook(1).\n";
}

std::string version_text() { return "varnook " VARNOOK_VERSION "\n"; }

}  // namespace varnook

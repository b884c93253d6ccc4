// What the first argument is found to be before anything is shown: a name
// that can be shown, a mistake to report, or a request for the usage or the
// version.
#pragma once

#include <string>

namespace varnook {

// Why the file `name` cannot be shown, asked without opening it (a FIFO
// would wait for its writer): 0 when it exists, is no directory and may be
// read, and for the empty name (standard input); otherwise the errno that
// says why (ENOENT, EISDIR, EACCES, ...).
int input_check(const std::string& name);

enum class FirstArgument { show, usage, version, unusable };

struct FirstArgumentCheck {
    FirstArgument kind = FirstArgument::show;
    int error = 0;  // for `unusable`: the errno that says why
};

// The first argument as the program takes it: `--help` and `--version` ask
// for the usage and the version only when no file of that name exists;
// every name that can be opened is shown.
FirstArgumentCheck check_first_argument(const std::string& name);

// What standard output gets for `--help` and for `--version`.
std::string usage_text();
std::string version_text();

}  // namespace varnook

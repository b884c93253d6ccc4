// The converter's run: its command line, the inputs it names (files,
// folders, a list of names, standard input), their jobs on worker threads,
// the outputs of the whole batch, the messages and the exit status.
#pragma once

namespace varnook {

// The whole program; its exit status (0 all converted, 1 a failure, 2 a
// usage error).
int run_converter(int argc, char** argv);

}  // namespace varnook

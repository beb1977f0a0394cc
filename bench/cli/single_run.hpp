#pragma once

// The main command's single run: the closed loop in a child process, its
// summary table, and the --csv trace, --plot and --json files it asked for.

#include "cli/run_options.hpp"
#include "cli/run_setup.hpp"

namespace mppt::cli {

// Runs `prepared` and reports it. Returns the exit status: 0, 3 when the
// run diverged, 4 when it failed (crashed, exited, passed --timeout), 128 +
// the signal when interrupted. Throws std::invalid_argument when the child
// refused the settings.
int run_single(const RunOptions& o, const PreparedRun& prepared);

}  // namespace mppt::cli

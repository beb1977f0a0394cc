/*
 * Turns a batch's failed runs into its exit status and, when any run failed, into the summary on
 * standard error.
 */
#include "cli/exit_status.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace mppt::cli {

int batch_status(const std::vector<std::string>& failed, std::size_t runs) {
    if (failed.empty()) return code(ExitStatus::done);
    // Standard output is flushed first, so the summary comes after the runs' own output when both
    // go to one place.
    std::fflush(stdout);
    fmt::print(stderr, "mppt_bench: error: {} of {} runs failed:\n", failed.size(), runs);
    for (const std::string& f : failed) fmt::print(stderr, "  {}\n", f);
    return code(ExitStatus::run_failed);
}

}  // namespace mppt::cli

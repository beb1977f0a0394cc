// `tune` in a build without NLopt (the Windows build: Debian has no MinGW
// build of it). The command is still known, so that its options parse and
// the refusal says why and where tune runs, instead of "unknown command".

#include <stdexcept>

#include "cli/tune_command.hpp"

namespace mppt::cli {

namespace {

[[noreturn]] void refuse_tune() {
    throw std::invalid_argument(
        "tune is not in this build: its local search needs NLopt, which has no Windows build here; run tune "
        "with the Linux build, or search a grid with 'sweep --vary'");
}

}  // namespace

CLI::App* add_tune_command(CLI::App& app, TuneOptions& /*options*/) {
    CLI::App* tune = app.add_subcommand("tune", "not in this build: tune needs NLopt (run it with the Linux build)");
    tune->prefix_command();  // whatever follows is taken, so that the refusal says why
    return tune;
}

void check_tune_command_line(const CLI::App& /*app*/, const TuneOptions& /*options*/) { refuse_tune(); }

std::vector<double> tune_host_steps(const bench::RunSettings& base, const TuneOptions& /*options*/) {
    return {base.host_step_s};
}

int run_tune_command(const PreparedRun& /*prepared*/, const TuneOptions& /*options*/, double /*timeout_s*/,
                     bool /*dry_run*/) {
    refuse_tune();
}

}  // namespace mppt::cli

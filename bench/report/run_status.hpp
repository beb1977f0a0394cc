#pragma once

// What a run's status guarantees, the same wherever it is shown: the sweep's
// and merge's table and results file, the --json files of a run, a sweep and
// a comparison, compare's table, tune, and the Python module.
//
//   ok        ran to the end; in every window that offers power, the array's
//             power reached 99 % of the maximum power (t_99), and in every
//             window's steady part (after --settle) the run drew at least
//             90 % of the energy available at the maximum (eta_ss)
//   lost-mpp  ran to the end and reached 99 % in every window, but drew less
//             than 90 % in the steady part of some window: it found the
//             maximum and did not stay there (a tracker walked off, a duty
//             held at a clamp)
//   no-mpp    ran to the end, but in some window that offers power never
//             reached 99 % of the maximum power
//   diverged  the plug-in's output stopped being a number; the figures cover
//             the run up to there
//   failed    the run could not be done (refused, crashed, ended its process,
//             passed its time limit, interrupted); no figures
//
// A window without a steady part (--settle as long as it) is judged by t_99
// alone; a dark window offers nothing to reach and misses nothing.

#include <cstddef>
#include <string>

#include "loop/run_result.hpp"

namespace mppt::report {

enum class RunStatus {
    ok,
    no_mpp,
    diverged,
    failed,
    lost_mpp,
};

// "ok", "no-mpp", "lost-mpp", "diverged", "failed".
const char* status_name(RunStatus status);

// The share of the energy available at the maximum that a window's steady
// part must draw for the run to be ok.
inline constexpr double kSteadyEfficiencyForOk = 0.90;

struct RunClassification {
    RunStatus status = RunStatus::ok;
    std::string note;  // why, for anything but ok
    std::size_t windows_without_mpp = 0;
    double worst_window_efficiency = 0.0;  // the lowest eta of any window (NaN without any)
};

// The status of a run that ended with its figures (not failed).
RunClassification classify_run(const bench::RunResult& result);

}  // namespace mppt::report

#pragma once

#include <functional>

#include "bench/run_result.hpp"
#include "bench/run_settings.hpp"

namespace mppt::bench {

// Called now and then during a run with the fraction of it done (0 to 1).
using ProgressFn = std::function<void(double fraction_done)>;

// Runs the plug-in in closed loop around the array and the boost stage.
// Once per host step, at time t = k * host_step: the plug-in gets the array's
// voltage and current with the reference step and the tracking period, its
// output u sets the duty cycle, and the plant advances to the next step at
// that duty in its own substeps. Throws std::invalid_argument for settings
// that cannot be run and host::PluginError for a plug-in that cannot be used.
// Thread-safe: runs share no state.
RunResult run_closed_loop(const RunSettings& settings, const ProgressFn& progress = {});

}  // namespace mppt::bench

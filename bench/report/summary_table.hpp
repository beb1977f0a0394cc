#pragma once

#include <cstdio>

#include "loop/run_result.hpp"
#include "loop/run_settings.hpp"

namespace mppt::report {

// The plug-in, array, stage, controller settings and the run's size and speed.
void print_run_header(std::FILE* out, const bench::RunSettings& settings, const bench::RunResult& result);

// The run's settings and, per window and for the whole run, the efficiency,
// settling, ripple and final operating point, as a table for a terminal.
void print_summary(std::FILE* out, const bench::RunSettings& settings, const bench::RunResult& result);

// For runs whose curve has several peaks (shading): eta against the global
// and the local maximum per window, and plainly where the controller ended
// on a local one. Prints nothing when every window's curve had one peak.
void print_local_maxima(std::FILE* out, const bench::RunResult& r);

}  // namespace mppt::report

#pragma once

#include <string>
#include <vector>

#include "metrics/window_metrics.hpp"

namespace mppt::bench {

// One row of the trace, at the start of a host step: what the plug-in saw
// and what it answered.
struct TraceSample {
    double t_s;
    double irradiance_w_m2;
    double temperature_c;
    double v;      // array voltage, V
    double i;      // array current, A
    double p;      // array power, W
    double p_mpp;  // maximum power at these conditions, W
    double v_mpp;  // voltage of the maximum power point, V
    double v_ref;  // the plug-in's reference, V
    double u;      // the plug-in's output
    double err;    // the plug-in's voltage error, V
    double duty;   // duty cycle applied
    // The local maximum of P(V) that climbing from the operating point leads
    // to: the maximum itself unless shading gives the curve several peaks.
    double p_local_mpp;  // W
    double v_local_mpp;  // V
};

struct RunResult {
    // A run diverges when the plug-in's output stops being a number; the
    // figures then cover the run up to that instant.
    bool diverged = false;
    std::string divergence;  // what happened, when diverged

    metrics::WindowMetrics total;                 // the whole run
    std::vector<metrics::WindowMetrics> windows;  // as asked for in the settings
    std::vector<TraceSample> trace;               // decimated to the sample interval

    long long host_steps = 0;
    long long plant_substeps = 0;
    long long curve_updates = 0;  // times the conditions changed and the curve was recomputed
    double max_substep_s = 0.0;   // the plant's substep limit (at the last conditions)
    double wall_s = 0.0;
};

}  // namespace mppt::bench

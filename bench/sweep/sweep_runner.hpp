#pragma once

// A sweep's grid of controller settings and how each run of it came out.
// The runs themselves are made by the runner (runner/closed_loop_runs.hpp),
// each in a child process of its own.

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "report/run_status.hpp"
#include "loop/run_result.hpp"
#include "loop/run_settings.hpp"

namespace mppt::bench {
struct Setting;  // loop/settings_registry.hpp
}  // namespace mppt::bench

namespace mppt::sweep {

using VaryKey = bench::Setting;  // vary_keys.hpp

// A value of a key other than the grid's own three.
struct KeyValue {
    const VaryKey* key = nullptr;
    double value = 0.0;
    friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

struct SweepPoint {
    double host_step_s = 0.0;
    double step_v = 0.0;
    double period_ticks = 0.0;
    // The values of the sweep's other keys (--vary), in the order of its axes.
    std::vector<KeyValue> others = {};
};

// One list of values of a key other than host step, step and period.
struct OtherAxis {
    const VaryKey* key = nullptr;
    std::vector<double> values;
};

// Every combination, host step outermost, then step, then period, then the
// other keys in the order given, each list in the order given. Throws
// std::invalid_argument for an empty list.
std::vector<SweepPoint> make_grid(const std::vector<double>& host_steps_s, const std::vector<double>& steps_v,
                                  const std::vector<double>& periods_ticks, const std::vector<OtherAxis>& others = {});

// What each status guarantees: report/run_status.hpp.
using report::RunStatus;
using report::status_name;

struct SweepOutcome {
    SweepPoint point{};
    RunStatus status = RunStatus::failed;
    std::string note;  // why, for anything but ok
    std::size_t windows_without_mpp = 0;
    double worst_window_efficiency = 0.0;  // the lowest η of any window (NaN without any)
    bench::RunResult result;
    // How far the plug-in got: calls made and the simulated time of the last
    // one (NaN before the first), known for runs in child processes.
    long long plugin_calls = 0;
    double t_reached_s = std::numeric_limits<double>::quiet_NaN();
};

// How a finished run is classified; fills status, note and the window figures.
void classify(SweepOutcome& outcome);

// The settings of one point: `base` with the point's values put in.
bench::RunSettings settings_at(const bench::RunSettings& base, const SweepPoint& point);

// The point's value of `key`: one of its three, or one of its others (NaN
// when the point has no value of it).
double value_of(const SweepPoint& point, const VaryKey& key);

// "run at step 0.05 V, period 3 ticks, host step 10 us[, v-sensor.cutoff=500 Hz]":
// a run named in a failure report.
std::string describe_point(const SweepPoint& point);

// For each host step in the grid (in order of first appearance), the index
// of the ok outcome of highest efficiency; outcomes.size() where none is ok.
struct Best {
    double host_step_s;
    std::size_t index;
};
std::vector<Best> best_per_host_step(const std::vector<SweepOutcome>& outcomes);

}  // namespace mppt::sweep

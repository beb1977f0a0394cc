/*
 * Counts a run's host steps and decides whether a RunSettings can be run. check tests the fields
 * in a fixed order and returns the message of the first failure, so each call reports one problem.
 * The host step and the duration are tested first because the step limit divides by the step. The
 * netlist is read only after every plain number has passed, and the measurement windows are tested
 * last.
 */
#include "loop/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "loop/run_ranges.hpp"
#include "netlist/netlist_mapping.hpp"
#include "netlist/netlist_stage.hpp"
#include "pv/condition_ranges.hpp"

namespace mppt::bench {

using checks::number_text;

// The tolerance grows with the count, so a division that misses a whole number by rounding does
// not add a step. For example, 0.5 s at 1e-5 s gives n near 50000 and returns 50000, while 0.5 s
// at 3e-5 s gives n = 16666.67 and returns 16667, whose last step runs past the end.
long long host_steps_for(double duration_s, double host_step_s) {
    const double n = duration_s / host_step_s;
    const double nearest = std::round(n);
    // A duration that is a whole number of steps up to rounding gets exactly that many.
    if (std::abs(n - nearest) <= 1e-9 * std::max(1.0, nearest)) return static_cast<long long>(nearest);
    return static_cast<long long>(std::ceil(n));
}

std::string check(const RunSettings& s) {
    std::string why;
    // Records the first value outside its range; true while all are valid.
    const auto valid = [&why](std::string_view where, const checks::ValidRange& range, double x) {
        // Once why holds a problem it is kept, so every later call returns false without
        // overwriting it.
        if (why.empty()) why = checks::at(where, range.problem(x));
        return why.empty();
    };
    const double duration_s = s.profile.duration_s();
    // Both values are validated before the division below, so that division only sees a host step
    // inside kHostStepRange.
    if (!valid("host_step_s", kHostStepRange, s.host_step_s) || !valid("profile", kRunDurationRange, duration_s)) {
        return why;
    }
    // The limit is compared with the unrounded ratio of duration to step.
    if (duration_s / s.host_step_s > kMaxHostStepsPerRun) {
        return "host_step_s: a run of " + number_text(duration_s) + " s at a host step of " +
               number_text(s.host_step_s) + " s would take more than " + number_text(kMaxHostStepsPerRun) +
               " host steps; lengthen the host step or shorten the run";
    }
    if (s.profile.breakpoints().empty()) return "profile: the scenario has no conditions; give at least one";
    for (const auto& bp : s.profile.breakpoints()) {
        // The cheap contains tests run first, so the location text is built only for a breakpoint
        // that fails. valid then names which value failed, and irradiance is tested before
        // temperature.
        if (!pv::kIrradianceRange.contains(bp.conditions.irradiance_w_m2) ||
            !pv::kCellTemperatureRange.contains(bp.conditions.cell_temperature_c)) {
            const std::string where = "profile at " + number_text(bp.time_s) + " s";
            if (!valid(where, pv::kIrradianceRange, bp.conditions.irradiance_w_m2)) return why;
            if (!valid(where, pv::kCellTemperatureRange, bp.conditions.cell_temperature_c)) return why;
        }
    }
    // The || chain stops at the first failure, so these are tested in the order written and only
    // one is reported.
    if (!valid("step_v", kReferenceStepRange, s.step_v) ||
        !valid("period_ticks", kTrackingPeriodRange, s.period_ticks) ||
        !valid("settle_s", kSettlingTimeRange, s.settle_s) ||
        !valid("conditions_interval_s", kConditionsIntervalRange, s.conditions_interval_s) ||
        !valid("settling_average_s", kSettlingAverageRange, s.settling_average_s) ||
        !valid("layout.modules_in_series", pv::kModulesInSeriesRange, s.layout.modules_in_series) ||
        !valid("layout.strings_in_parallel", pv::kStringsInParallelRange, s.layout.strings_in_parallel)) {
        return why;
    }
    // 0 keeps no trace; any other interval must be a valid one.
    if (s.sample_interval_s != 0.0 && !valid("sample_interval_s", kSampleIntervalRange, s.sample_interval_s)) {
        // The range's own message gets an extra clause saying that 0 is also accepted.
        return why + ", or 0 for no trace";
    }
    if (std::string boost = plant::check(s.boost); !boost.empty()) return checks::at("boost", boost);
    if (std::string v = sensors::check(s.sensors.voltage); !v.empty()) return checks::at("sensors.voltage", v);
    if (std::string i = sensors::check(s.sensors.current); !i.empty()) return checks::at("sensors.current", i);
    // The netlist fields are tested only for the netlist stage; with any other stage they are not
    // looked at here.
    if (s.stage_model == plant::StageModel::netlist) {
        const bool on_ngspice = s.netlist.engine == netlist::NetlistEngine::ngspice;
        // Engine availability is tested before the file, so a build without ngspice reports that,
        // even when no file was given.
        if (on_ngspice && !netlist::netlist_stage_available()) {
            return std::string("netlist.engine: ") + netlist::netlist_stage_missing_reason();
        }
        if (s.netlist.file.empty()) return "netlist: the netlist stage needs a netlist file (--netlist FILE)";
        // Reading and checking the netlist report problems as std::invalid_argument, whose message
        // becomes the result; any other exception type passes to the caller.
        try {
            if (on_ngspice) {
                const netlist::NetlistText text = netlist::read_netlist(s.netlist.file);
                netlist::check_netlist(text, netlist::mapping_of(text, s.netlist));
            } else {
                // The pwl engine's check gets the host step and the run's duration along with the
                // netlist settings.
                netlist::check_pwl_netlist(s.netlist, s.host_step_s, s.profile.duration_s());
            }
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
    }
    // Starting at -INFINITY lets the first window begin at any finite time. Each later window may
    // begin exactly where the one before ended: [0, 0.5] then [0.5, 1] passes, while [0, 0.5] then
    // [0.4, 1] fails at the second window.
    double previous_end = -INFINITY;
    for (const Window& w : s.windows) {
        if (!std::isfinite(w.begin_s) || !std::isfinite(w.end_s) || w.end_s <= w.begin_s || w.begin_s < previous_end) {
            return "windows: measurement window '" + w.label + "' from " + number_text(w.begin_s) + " s to " +
                   number_text(w.end_s) + " s must end after it begins, and begin after the window before it ends";
        }
        previous_end = w.end_s;
    }
    // An empty string: every test passed.
    return {};
}

}  // namespace mppt::bench

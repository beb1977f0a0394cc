#include "loop/plausibility.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "netlist/netlist_speed.hpp"
#include "plant/stage_substep.hpp"
#include "pv/pv_array.hpp"

namespace mppt::bench {

namespace {

// Wall time per host step (the plug-in's call, the bookkeeping) and per plant
// substep, from ramp-quick runs and runs with a tiny capacitance.
constexpr double kWallPerHostStep_s = 35e-9;
constexpr double kWallPerSubstep_s = 30e-9;

// At most this many of a profile's breakpoints are evaluated for their
// maximum power point (evenly spread, plus the brightest and the coldest).
constexpr std::size_t kMaxConditionsEvaluated = 4096;

bool conditions_vary(const scenario::Profile& p) {
    const auto& b = p.breakpoints();
    for (std::size_t k = 1; k < b.size(); ++k) {
        if (b[k].time_s > b[k - 1].time_s && !(b[k].conditions == b[k - 1].conditions)) return true;
    }
    return false;
}

// The conditions worth evaluating: a spread of the breakpoints, the
// brightest and the coldest (the maximum power voltage grows as the cells
// cool and, mostly, as the light grows).
std::vector<pv::Conditions> conditions_to_evaluate(const scenario::Profile& p) {
    const auto& b = p.breakpoints();
    std::vector<pv::Conditions> out;
    if (b.empty()) return out;
    const std::size_t stride = std::max<std::size_t>(1, b.size() / kMaxConditionsEvaluated);
    for (std::size_t k = 0; k < b.size(); k += stride) out.push_back(b[k].conditions);
    const auto brightest = std::max_element(b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.conditions.irradiance_w_m2 < y.conditions.irradiance_w_m2;
    });
    const auto coldest = std::min_element(b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.conditions.cell_temperature_c < y.conditions.cell_temperature_c;
    });
    out.push_back(brightest->conditions);
    out.push_back(coldest->conditions);
    return out;
}

std::string seconds_text(double s) { return fmt::format("{:.3g} s", s); }

}  // namespace

std::string host_step_refusal(const RunSettings& s, const HostStepAdvice& advice) {
    const double h = s.host_step_s;
    double shortest_window = std::numeric_limits<double>::infinity();
    for (const Window& w : s.windows) shortest_window = std::min(shortest_window, w.end_s - w.begin_s);
    if (s.windows.empty()) shortest_window = s.profile.duration_s();
    if (h > shortest_window) {
        return fmt::format(
            "the host step {} is longer than the shortest level ({}): the run would skip "
            "levels or run none; give {} at most {} (recommended {:g} s) or {}",
            seconds_text(h), seconds_text(shortest_window), advice.host_step_option, seconds_text(shortest_window),
            kRecommendedHostStep_s, advice.longer_levels);
    }
    if (conditions_vary(s.profile) && h > s.conditions_interval_s) {
        return fmt::format(
            "the host step {} is longer than the hold of the varying conditions ({}, "
            "--conditions-interval): the plug-in would not see them change; give {} at "
            "most {} (recommended {:g} s) or a longer --conditions-interval",
            seconds_text(h), seconds_text(s.conditions_interval_s), advice.host_step_option,
            seconds_text(s.conditions_interval_s), kRecommendedHostStep_s);
    }
    return {};
}

// The estimates below take the array in full sun: shading lowers the power
// and moves the maximum down, so the unshaded array bounds both.
pv::Conditions unshaded(pv::Conditions c) {
    c.shading = pv::Conditions::all_sunny();
    return c;
}

HighestMpp highest_mpp_voltage(const RunSettings& s) {
    const pv::PvArray array(s.module, s.layout);
    HighestMpp best;
    for (const pv::Conditions& c : conditions_to_evaluate(s.profile)) {
        if (!(c.irradiance_w_m2 > 0.0)) continue;
        const double v = array.curve(unshaded(c)).maximum_power_point().v;
        if (v > best.v_mpp_v) best = {v, c};
    }
    return best;
}

std::string bus_voltage_warning(const RunSettings& s) {
    // A netlist's bus is its own circuit's: --bus-voltage would change nothing there.
    if (s.stage_model == plant::StageModel::netlist) return {};
    const HighestMpp mpp = highest_mpp_voltage(s);
    const double reachable_v = (1.0 - s.boost.duty_min) * s.boost.bus_voltage_v;
    if (!(mpp.v_mpp_v > reachable_v)) return {};
    const int series = s.layout.modules_in_series;
    const double per_module_v = mpp.v_mpp_v / series;
    const int fitting_series = static_cast<int>(std::floor(reachable_v / per_module_v));
    const double bus_needed_v = std::ceil(1.1 * mpp.v_mpp_v / (1.0 - s.boost.duty_min));
    std::string what = fmt::format("--bus-voltage {:g}", bus_needed_v);
    if (fitting_series >= 1 && fitting_series < series) what += fmt::format(" or --series {}", fitting_series);
    return fmt::format(
        "the array's maximum power point is at up to {:.1f} V (at {:g} W/m2, {:g} degC), above the {:.1f} V the "
        "boost stage can hold it at ((1 - duty_min) x bus {:g} V): it cannot track there and eta will be low; "
        "give {}",
        mpp.v_mpp_v, mpp.conditions.irradiance_w_m2, mpp.conditions.cell_temperature_c, reachable_v,
        s.boost.bus_voltage_v, what);
}

double steepest_mpp_slope_s(const RunSettings& s) {
    const pv::PvArray array(s.module, s.layout);
    double g_max = 0.0;
    for (const pv::Conditions& c : conditions_to_evaluate(s.profile)) {
        if (!(c.irradiance_w_m2 > 0.0)) continue;
        const pv::IvCurve curve = array.curve(unshaded(c));
        const double v = curve.maximum_power_point().v;
        g_max = std::max(g_max, pv::forward_slope_s(curve, v, pv::slope_step_v(curve.open_circuit_voltage())));
    }
    return g_max;
}

WallEstimate estimate_wall_time(const RunSettings& s) {
    WallEstimate e;
    e.host_steps = static_cast<double>(host_steps_for(s.profile.duration_s(), s.host_step_s));
    if (s.stage_model == plant::StageModel::netlist) {
        e.substeps_per_step = netlist::estimated_points_per_host_step(s.netlist, s.host_step_s);
    } else {
        const double max_substep_s = plant::max_substep_s(s.boost, steepest_mpp_slope_s(s));
        e.substeps_per_step = static_cast<double>(plant::substeps_for(s.host_step_s, max_substep_s));
    }
    e.wall_s = estimated_wall_s(s, e.substeps_per_step);
    return e;
}

double estimated_wall_s(const RunSettings& s, double substeps_per_host_step) {
    const double host_steps = static_cast<double>(host_steps_for(s.profile.duration_s(), s.host_step_s));
    const double per_substep_s =
        s.stage_model == plant::StageModel::netlist ? netlist::wall_per_point_s(s.netlist) : kWallPerSubstep_s;
    return host_steps * (kWallPerHostStep_s + substeps_per_host_step * per_substep_s);
}

std::string wall_time_text(double wall_s) {
    if (wall_s < 1.0) return "under 1 s";
    if (wall_s < 120.0) return fmt::format("{:.2g} s", wall_s);
    if (wall_s < 7200.0) return fmt::format("{:.0f} min", wall_s / 60.0);
    return fmt::format("{:.1f} h", wall_s / 3600.0);
}

std::string long_run_warning(const RunSettings& s) {
    const WallEstimate e = estimate_wall_time(s);
    if (!(e.wall_s > kLongRunWarning_s)) return {};
    const double h_us = 1e6 * s.host_step_s / e.substeps_per_step;
    const std::string wall = wall_time_text(e.wall_s);
    if (s.stage_model == plant::StageModel::netlist && s.netlist.engine == netlist::NetlistEngine::pwl) {
        return fmt::format(
            "this run will take about {} (an estimate: {:.3g} host steps of about {:.3g} points of the circuit "
            "engine each, at about {:.2g} us of wall time per point); Ctrl-C stops it",
            wall, e.host_steps, e.substeps_per_step, 1e6 * netlist::kWallPerEnginePoint_s);
    }
    if (s.stage_model == plant::StageModel::netlist) {
        return fmt::format(
            "this run will take about {} (an estimate: {:.3g} host steps of about {:.3g} ngspice time points "
            "each, its largest step {:.3g} us, at about {:.0f} us of wall time per point); Ctrl-C stops it",
            wall, e.host_steps, e.substeps_per_step, 1e6 * netlist::largest_step_s(s.netlist, s.host_step_s),
            1e6 * netlist::kWallPerCircuitPoint_s);
    }
    return fmt::format(
        "this run will take about {} ({:.3g} host steps of {:.3g} plant substeps each, substeps of "
        "{:.3g} us set by --capacitance and --inductance); Ctrl-C stops it",
        wall, e.host_steps, e.substeps_per_step, h_us);
}

std::string settle_warning(const RunSettings& s) {
    if (!(s.settle_s > 0.0)) return {};
    std::vector<Window> windows = s.windows;
    if (windows.empty()) windows.push_back({"the run", 0.0, s.profile.duration_s()});
    std::size_t without = 0;
    double shortest_s = INFINITY;
    for (const Window& w : windows) {
        shortest_s = std::min(shortest_s, w.end_s - w.begin_s);
        if (s.settle_s >= w.end_s - w.begin_s) ++without;
    }
    if (without == 0) return {};
    return fmt::format(
        "--settle {:g} s is as long as {} of {} level(s) or longer (the shortest lasts {:g} s): they "
        "have no steady part, so their steady-state figures (eta_ss) show '-'; give a --settle shorter "
        "than {:g} s, or longer levels",
        s.settle_s, without, windows.size(), shortest_s, shortest_s);
}

}  // namespace mppt::bench

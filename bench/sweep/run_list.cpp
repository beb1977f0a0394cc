#include "sweep/run_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "checks/item_list.hpp"
#include "checks/valid_range.hpp"
#include "loop/plausibility.hpp"
#include "netlist/netlist_speed.hpp"
#include "plant/stage_substep.hpp"
#include "sweep/vary_keys.hpp"

namespace mppt::sweep {

std::vector<SweepPoint> grid_of(const SweepAxes& a) {
    return make_grid(a.host_steps_s, a.steps_v, a.periods_ticks, a.others);
}

namespace {

constexpr const char* kAxisNames[] = {"host_step_s", "step_v", "period_ticks"};

std::string joined(const std::vector<double>& values) {
    std::string s;
    for (double v : values) s += fmt::format("{}{}", s.empty() ? "" : ",", v);
    return s;
}

std::vector<double> numbers(const std::string& text, const std::string& whole) {
    std::vector<double> values;
    std::vector<std::string> items;
    try {
        items = checks::list_items(text);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument("sweep grid '" + whole + "': " + e.what());
    }
    for (const std::string& item : items) {
        const checks::ReadNumber read = checks::read_number(item);
        if (!read.why.empty() || !std::isfinite(read.value)) {
            throw std::invalid_argument("sweep grid '" + whole + "': '" + item + "' is not a finite number");
        }
        values.push_back(read.value);
    }
    const std::string repeat = checks::repeat_problem(values, items);
    if (!repeat.empty()) throw std::invalid_argument("sweep grid '" + whole + "': " + repeat);
    return values;
}

}  // namespace

std::string describe_axes(const SweepAxes& a) {
    std::string text = fmt::format("{}={};{}={};{}={}", kAxisNames[0], joined(a.host_steps_s), kAxisNames[1],
                                   joined(a.steps_v), kAxisNames[2], joined(a.periods_ticks));
    for (const OtherAxis& axis : a.others) text += fmt::format(";{}={}", axis.key->column, joined(axis.values));
    return text;
}

SweepAxes parse_axes(const std::string& text) {
    SweepAxes a;
    std::vector<double>* lists[] = {&a.host_steps_s, &a.steps_v, &a.periods_ticks};
    const auto not_a_grid = [&text] {
        return std::invalid_argument("sweep grid '" + text + "' is not " + describe_axes({{1e-5}, {0.05}, {1}, {}}) +
                                     " (and KEY=LIST for each other key) with lists of numbers");
    };
    std::size_t start = 0;
    for (std::size_t k = 0; start <= text.size(); ++k) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string part = text.substr(start, end - start);
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos) throw not_a_grid();
        const std::string name = part.substr(0, eq);
        std::vector<double> values = numbers(part.substr(eq + 1), text);
        if (k < 3) {
            if (name != kAxisNames[k]) throw not_a_grid();
            *lists[k] = std::move(values);
        } else {
            const VaryKey* key = vary_key_of_column(name);
            const bool again =
                std::any_of(a.others.begin(), a.others.end(), [key](const OtherAxis& axis) { return axis.key == key; });
            if (key == nullptr || key == &host_step_key() || key == &step_key() || key == &period_key() || again) {
                throw std::invalid_argument("sweep grid '" + text + "': '" + name +
                                            "' is not a key's column, or is there twice");
            }
            a.others.push_back({key, std::move(values)});
        }
        start = end + 1;
    }
    if (a.periods_ticks.empty()) throw not_a_grid();
    return a;
}

double estimated_substeps_per_host_step(const bench::RunSettings& s, double mpp_slope_s) {
    if (s.stage_model == plant::StageModel::netlist)
        return netlist::estimated_points_per_host_step(s.netlist, s.host_step_s);
    const plant::BoostParameters& b = s.boost;
    double substeps = static_cast<double>(plant::substeps_for(s.host_step_s, plant::max_substep_s(b, mpp_slope_s)));
    if (s.stage_model == plant::StageModel::switched) substeps += 2.0 * b.switching_frequency_hz * s.host_step_s;
    return substeps;
}

std::vector<PlannedRun> plan_runs(const bench::RunSettings& base, const std::vector<SweepPoint>& grid) {
    std::vector<PlannedRun> runs;
    runs.reserve(grid.size());
    // The grid varies the host step, the plug-in's settings, the stage and
    // the sensors, never the array or the scenario: one stiffest curve for
    // every run.
    const double mpp_slope_s = grid.empty() ? 0.0 : bench::steepest_mpp_slope_s(base);
    for (std::size_t k = 0; k < grid.size(); ++k) {
        const bench::RunSettings s = settings_at(base, grid[k]);
        PlannedRun r;
        r.number = k + 1;
        r.point = grid[k];
        r.host_steps = bench::host_steps_for(s.profile.duration_s(), s.host_step_s);
        r.substeps_per_host_step = estimated_substeps_per_host_step(s, mpp_slope_s);
        r.wall_s = bench::estimated_wall_s(s, r.substeps_per_host_step);
        runs.push_back(r);
    }
    return runs;
}

}  // namespace mppt::sweep

#include "sweep/sweep_runner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "sweep/vary_keys.hpp"

namespace mppt::sweep {

std::vector<SweepPoint> make_grid(const std::vector<double>& host_steps_s, const std::vector<double>& steps_v,
                                  const std::vector<double>& periods_ticks, const std::vector<OtherAxis>& others) {
    if (host_steps_s.empty() || steps_v.empty() || periods_ticks.empty()) {
        throw std::invalid_argument("a sweep needs at least one host step, one step and one period");
    }
    for (const OtherAxis& axis : others) {
        if (axis.values.empty()) {
            throw std::invalid_argument("a sweep needs at least one value of " + std::string(axis.key->name));
        }
    }
    std::vector<SweepPoint> grid;
    for (double h : host_steps_s) {
        for (double s : steps_v) {
            for (double p : periods_ticks) grid.push_back({h, s, p});
        }
    }
    // The other keys nest inside period, the last one innermost.
    for (const OtherAxis& axis : others) {
        std::vector<SweepPoint> finer;
        finer.reserve(grid.size() * axis.values.size());
        for (const SweepPoint& point : grid) {
            for (double x : axis.values) {
                finer.push_back(point);
                finer.back().others.push_back({axis.key, x});
            }
        }
        grid = std::move(finer);
    }
    return grid;
}

void classify(SweepOutcome& o) {
    report::RunClassification c = report::classify_run(o.result);
    o.status = c.status;
    o.note = std::move(c.note);
    o.windows_without_mpp = c.windows_without_mpp;
    o.worst_window_efficiency = c.worst_window_efficiency;
}

bench::RunSettings settings_at(const bench::RunSettings& base, const SweepPoint& point) {
    bench::RunSettings s = base;
    s.host_step_s = point.host_step_s;
    s.step_v = point.step_v;
    s.period_ticks = point.period_ticks;
    for (const KeyValue& other : point.others) other.key->apply(s, other.value);
    return s;
}

double value_of(const SweepPoint& point, const VaryKey& key) {
    if (&key == &host_step_key()) return point.host_step_s;
    if (&key == &step_key()) return point.step_v;
    if (&key == &period_key()) return point.period_ticks;
    for (const KeyValue& other : point.others) {
        if (other.key == &key) return other.value;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

std::string describe_point(const SweepPoint& point) {
    std::string text = fmt::format("run at step {:g} V, period {:g} ticks, host step {:g} us", point.step_v,
                                   point.period_ticks, 1e6 * point.host_step_s);
    for (const KeyValue& other : point.others) text += fmt::format(", {}", describe_value(*other.key, other.value));
    return text;
}

std::vector<Best> best_per_host_step(const std::vector<SweepOutcome>& outcomes) {
    std::vector<Best> best;
    for (std::size_t k = 0; k < outcomes.size(); ++k) {
        const SweepOutcome& o = outcomes[k];
        auto it =
            std::find_if(best.begin(), best.end(), [&](const Best& b) { return b.host_step_s == o.point.host_step_s; });
        if (it == best.end()) {
            best.push_back({o.point.host_step_s, outcomes.size()});
            it = best.end() - 1;
        }
        if (o.status != RunStatus::ok) continue;
        if (it->index == outcomes.size() ||
            o.result.total.efficiency() > outcomes[it->index].result.total.efficiency()) {
            it->index = k;
        }
    }
    return best;
}

}  // namespace mppt::sweep

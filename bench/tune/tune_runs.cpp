#include "tune/tune_runs.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mppt::tune {

Objective objective_named(const std::string& name) {
    for (Objective o : {Objective::eta, Objective::eta_ss, Objective::worst_window, Objective::ramp}) {
        if (name == objective_name(o)) return o;
    }
    throw std::invalid_argument("--objective: '" + name + "' is not one of eta, eta-ss, worst-window, ramp");
}

const char* objective_name(Objective objective) {
    switch (objective) {
        case Objective::eta:
            return "eta";
        case Objective::eta_ss:
            return "eta-ss";
        case Objective::worst_window:
            return "worst-window";
        case Objective::ramp:
            return "ramp";
    }
    return "?";
}

double figure_of(const sweep::SweepOutcome& o, Objective objective) {
    switch (objective) {
        case Objective::eta:
        case Objective::ramp:
            return 100.0 * o.result.total.efficiency();
        case Objective::eta_ss:
            return 100.0 * o.result.total.steady_efficiency();
        case Objective::worst_window:
            return 100.0 * o.worst_window_efficiency;
    }
    return std::nan("");
}

double score(const sweep::SweepOutcome& o, Objective objective, bool accept_no_mpp) {
    const double figure = figure_of(o, objective);
    if (!std::isfinite(figure)) return -100.0;
    const bool missed = o.status == sweep::RunStatus::no_mpp || o.status == sweep::RunStatus::lost_mpp;
    const bool acceptable = o.status == sweep::RunStatus::ok || (accept_no_mpp && missed);
    return acceptable ? figure : figure - 100.0;
}

TuneRuns::TuneRuns(const bench::RunSettings& base, std::vector<Bound> bounds, Objective objective, bool accept_no_mpp,
                   runner::RunLimits limits, sweep::ResultsFile* results,
                   const std::vector<sweep::SweepOutcome>& earlier)
    : base_(base),
      bounds_(std::move(bounds)),
      objective_(objective),
      accept_no_mpp_(accept_no_mpp),
      limits_(limits),
      results_(results) {
    for (const sweep::SweepOutcome& o : earlier) known_.insert_or_assign(sweep::point_key(o.point), o);
}

const sweep::SweepOutcome& TuneRuns::outcome_at(const std::vector<double>& u) const {
    return known_.at(sweep::point_key(point_at(base_, bounds_, u)));
}

std::vector<double> TuneRuns::evaluate(const std::vector<std::vector<double>>& points) {
    std::vector<sweep::SweepPoint> to_run;
    std::vector<std::string> keys;
    for (const std::vector<double>& u : points) {
        sweep::SweepPoint p = point_at(base_, bounds_, u);
        std::string key = sweep::point_key(p);
        const auto known = known_.find(key);
        const bool queued = std::find(keys.begin(), keys.end(), key) != keys.end();
        if (known != known_.end()) {
            if (on_evaluation) on_evaluation({known->second, true});
        } else if (!queued) {
            keys.push_back(std::move(key));
            to_run.push_back(std::move(p));
        }
    }
    if (!to_run.empty()) {
        std::vector<bench::RunSettings> runs;
        for (const sweep::SweepPoint& p : to_run) runs.push_back(sweep::settings_at(base_, p));
        runner::RunEvents events;
        events.end = [&](std::size_t run, const sweep::SweepOutcome& outcome, const runner::RunEnd& end) {
            if (end.kind == runner::RunEnd::Kind::interrupted) return;
            sweep::SweepOutcome o = outcome;
            o.point = to_run[run];
            if (results_ != nullptr) results_->append(o);
            known_.insert_or_assign(keys[run], o);
            ++runs_made_;
            if (on_evaluation) on_evaluation({o, false});
        };
        const int stopped = runner::run_closed_loops(runs, limits_, events).stopped_by;
        if (stopped != 0) throw Interrupted(stopped);
    }
    std::vector<double> scores;
    for (const std::vector<double>& u : points) scores.push_back(score(outcome_at(u), objective_, accept_no_mpp_));
    return scores;
}

}  // namespace mppt::tune

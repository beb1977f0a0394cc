#pragma once

// A tune's evaluations: each point of the search run as an isolated run by
// the runner (at most `jobs` at once), its row written to the results file
// the moment it finishes, and its figure turned into what the search
// maximises. A point already run (earlier in this search, or in the results
// file of an earlier one that --resume continues) is not run again: the same
// seed then retraces the same search at no cost up to where it stopped.

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "loop/run_settings.hpp"
#include "runner/closed_loop_runs.hpp"
#include "sweep/results_file.hpp"
#include "sweep/sweep_runner.hpp"
#include "tune/tune_space.hpp"

namespace mppt::tune {

enum class Objective {
    eta,           // η over the measured windows
    eta_ss,        // η after --settle in each window
    worst_window,  // the lowest η of one window
    ramp,          // the ramp test's overall η (its segments pooled)
};
// "eta", "eta-ss", "worst-window", "ramp"; throws std::invalid_argument for another name.
Objective objective_named(const std::string& name);
const char* objective_name(Objective objective);

// The figure a run scores, in percent; NaN where it has none.
double figure_of(const sweep::SweepOutcome& outcome, Objective objective);

// What the search maximises: the figure of an ok run (or, with
// `accept_no_mpp`, of any run that finished); the figure less 100 for a run
// that did not track everywhere, so that it ranks below every acceptable
// one yet still shows the search the way; -100 for a run without a figure.
double score(const sweep::SweepOutcome& outcome, Objective objective, bool accept_no_mpp);

// Thrown when Ctrl-C or SIGTERM stopped the runs; every finished run is in the file.
struct Interrupted : std::runtime_error {
    int signal;
    explicit Interrupted(int signal_number) : std::runtime_error("interrupted"), signal(signal_number) {}
};

struct Evaluation {
    sweep::SweepOutcome outcome;
    bool from_earlier = false;  // found in the results file or among this search's runs
};

class TuneRuns {
public:
    // `results` may be null (no file). `earlier` are the runs a resumed file holds.
    TuneRuns(const bench::RunSettings& base, std::vector<Bound> bounds, Objective objective, bool accept_no_mpp,
             runner::RunLimits limits, sweep::ResultsFile* results, const std::vector<sweep::SweepOutcome>& earlier);

    // The scores of a batch of points of the unit cube, running those not yet run.
    std::vector<double> evaluate(const std::vector<std::vector<double>>& points);

    // Hears every evaluation as it is known (a run that ended, or one found earlier).
    std::function<void(const Evaluation&)> on_evaluation;

    std::size_t runs_made() const noexcept { return runs_made_; }
    // The outcome at a point already evaluated.
    const sweep::SweepOutcome& outcome_at(const std::vector<double>& u) const;

private:
    bench::RunSettings base_;
    std::vector<Bound> bounds_;
    Objective objective_;
    bool accept_no_mpp_;
    runner::RunLimits limits_;
    sweep::ResultsFile* results_;
    std::map<std::string, sweep::SweepOutcome> known_;  // point key -> outcome
    std::size_t runs_made_ = 0;
};

}  // namespace mppt::tune

// A tune on a small problem, with real runs: it finds settings at least as
// good as the best of a coarse grid over the same bounds, writes every run
// to its results file, and a search resumed from that file runs nothing;
// where the highest efficiency lies where some window never reaches 99 %
// of P_mpp, it takes the best of the runs that do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "loop/level_sequence.hpp"
#include "report/run_identity.hpp"
#include "runner/closed_loop_runs.hpp"
#include "sweep/results_file.hpp"
#include "tune/tune_runs.hpp"
#include "tune/tune_search.hpp"
#include "tune/tune_space.hpp"

namespace {

namespace fs = std::filesystem;

mppt::bench::RunSettings small_problem() {
    mppt::bench::RunSettings s;
    s.plugin = MPPT_PLUGIN_PATH;
    const auto levels = mppt::bench::make_level_sequence({1000.0, 400.0}, {25.0}, 0.1);
    s.profile = levels.profile;
    s.windows = levels.windows;
    s.settle_s = 0.05;
    return s;
}

TEST(TuneRuns, FindsAtLeastTheBestOfACoarseGridOverTheSameBounds) {
    const fs::path dir = fs::temp_directory_path() / ("mppt_tune_runs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const mppt::bench::RunSettings base = small_problem();
    const std::vector<mppt::tune::Bound> bounds{mppt::tune::parse_bound("step=0.01,0.3"),
                                                mppt::tune::parse_bound("period=1,20")};

    // The grid: each key at its bounds and half way, nine runs.
    std::vector<mppt::bench::RunSettings> grid;
    for (double a : {0.0, 0.5, 1.0}) {
        for (double b : {0.0, 0.5, 1.0}) {
            grid.push_back(mppt::sweep::settings_at(base, mppt::tune::point_at(base, bounds, {a, b})));
        }
    }
    double grid_best = -1.0;
    for (const auto& o : mppt::runner::run_closed_loops(grid, {3, 0.0}).outcomes) {
        if (o.status == mppt::sweep::RunStatus::ok)
            grid_best = std::max(grid_best, 100.0 * o.result.total.efficiency());
    }
    ASSERT_GT(grid_best, 0.0) << "no run of the grid tracked";

    const mppt::report::RunIdentity identity = mppt::report::identify_run(base, "small problem");
    const mppt::sweep::SweepAxes box{{base.host_step_s}, {0.01, 0.3}, {1, 20}};
    mppt::tune::SearchSettings settings;
    settings.starts = 6;
    settings.local_runs = 20;
    mppt::tune::SearchResult found;
    std::size_t runs_made = 0;
    {
        mppt::sweep::ResultsFile file(dir / "tune.csv", identity, box);
        mppt::tune::TuneRuns runs(base, bounds, mppt::tune::Objective::eta, false, {3, 0.0}, &file, {});
        found = mppt::tune::search(2, settings, [&runs](const auto& points) { return runs.evaluate(points); });
        runs_made = runs.runs_made();
        EXPECT_EQ(runs.outcome_at(found.best).status, mppt::sweep::RunStatus::ok);
        file.close();
    }
    EXPECT_GE(found.best_figure, grid_best);
    EXPECT_GE(found.evaluations, runs_made);  // a point asked for twice runs once
    const auto rows = mppt::sweep::read_results(dir / "tune.csv", "test").rows;
    EXPECT_EQ(rows.size(), runs_made);

    // The same search over the file's runs: the same best, nothing run.
    std::vector<mppt::sweep::SweepOutcome> earlier;
    {
        mppt::sweep::ResultsFile file(dir / "tune.csv", identity, box, earlier);
        mppt::tune::TuneRuns runs(base, bounds, mppt::tune::Objective::eta, false, {3, 0.0}, &file, earlier);
        const auto again =
            mppt::tune::search(2, settings, [&runs](const auto& points) { return runs.evaluate(points); });
        EXPECT_EQ(runs.runs_made(), 0u);
        EXPECT_EQ(again.best, found.best);
        EXPECT_EQ(again.best_figure, found.best_figure);
        file.close();
    }
    fs::remove_all(dir);
}

// A plug-in that holds the voltage it is given as its step, over a window
// at 35 degC and four at 25 degC (all at 1000 W/m2). From the array's P-V
// curves, 99 % of P_mpp lies at 25.38-27.10 V at 25 degC and at
// 24.12-25.83 V at 35 degC: only a held voltage of 25.38-25.83 V reaches
// 99 % in every window. Four windows of five weigh toward 25 degC's maximum
// (26.3 V), so the highest steady-state efficiency is at about 26.0 V, where
// the 35 degC window never reaches 99 %: a run that does not track, which
// tune must not take unless told to (--accept-no-mpp).
TEST(TuneRuns, TakesTheBestRunThatTracksNotTheBestLooking) {
    mppt::bench::RunSettings base;
    base.plugin = MPPT_HOLD_PLUGIN_PATH;
    const auto levels = mppt::bench::make_level_sequence({1000.0, 1000.0, 1000.0, 1000.0, 1000.0},
                                                         {35.0, 25.0, 25.0, 25.0, 25.0}, 0.1);
    base.profile = levels.profile;
    base.windows = levels.windows;
    base.settle_s = 0.05;
    const std::vector<mppt::tune::Bound> bounds{mppt::tune::parse_bound("step=24,27")};
    const auto unit = [](double volts) { return std::vector<double>{(volts - 24.0) / 3.0}; };

    mppt::tune::TuneRuns runs(base, bounds, mppt::tune::Objective::eta_ss, false, {3, 0.0}, nullptr, {});
    // The best-looking point: it draws more than any point that tracks, and does not track.
    runs.evaluate({unit(26.0), unit(25.6)});
    const auto& looking = runs.outcome_at(unit(26.0));
    const auto& tracking = runs.outcome_at(unit(25.6));
    ASSERT_EQ(looking.status, mppt::sweep::RunStatus::no_mpp);
    ASSERT_EQ(tracking.status, mppt::sweep::RunStatus::ok);
    ASSERT_GT(looking.result.total.steady_efficiency(), tracking.result.total.steady_efficiency());

    mppt::tune::SearchSettings settings;
    settings.starts = 4;
    settings.local_runs = 12;
    const mppt::tune::SearchResult found =
        mppt::tune::search(1, settings, [&runs](const auto& points) { return runs.evaluate(points); });
    const double held_v = 24.0 + 3.0 * found.best[0];
    EXPECT_EQ(runs.outcome_at(found.best).status, mppt::sweep::RunStatus::ok) << "tune took " << held_v << " V";
    // Within the band where every window reaches 99 %, less 0.12 V each side
    // for the loop's approach from open circuit, which reaches 99 % in the 1 ms
    // averages a little beyond the steady band's edge.
    EXPECT_GE(held_v, 25.38 - 0.12);
    EXPECT_LE(held_v, 25.83 + 0.12);
    EXPECT_LT(found.best_figure, 100.0 * looking.result.total.steady_efficiency());
}

}  // namespace

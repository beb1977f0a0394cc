// The settings sweep, its runs made by the runner as the bench makes them
// (each in a child process): parallel runs give exactly what the same runs
// give one by one, runs that diverge or never reach the maximum are reported as such
// and never chosen, and its files are whole.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>

#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"
#include "loop/profile_windows.hpp"
#include "runner/closed_loop_runs.hpp"
#include "scenario/profile_option.hpp"
#include "scenario/ramp_profile.hpp"
#include "sweep/sweep_heatmap.hpp"
#include "report/run_identity.hpp"
#include "sweep/results_file.hpp"
#include "sweep/sweep_report.hpp"
#include "sweep/sweep_runner.hpp"
#include "sweep/vary_keys.hpp"
#include "sensors/sensor_settings.hpp"

namespace {

using mppt::bench::RunSettings;
using mppt::sweep::RunStatus;
using mppt::sweep::SweepOutcome;

// A ramp test shrunk to a third of a second, so that every run sees changing
// conditions, several windows and a curve recomputed many times.
RunSettings short_ramp_run(const std::filesystem::path& plugin) {
    // The waits and dwells are seconds, so each sequence's phases last only a few tens of
    // milliseconds and the whole ramp stays near a third of a second.
    mppt::scenario::RampTestSettings t;
    t.startup_wait_s = 0.05;
    t.between_sequences_s = 0.02;
    t.dwell_high_s = 0.03;
    t.dwell_low_s = 0.03;
    t.sequences = {{"low", 100.0, 500.0, {{4000.0, 1}}}, {"high", 300.0, 1000.0, {{14000.0, 2}}}};
    mppt::scenario::NamedProfile named;
    named.ramp_test = mppt::scenario::make_ramp_test(t);
    // The profile and the efficiency start are copied from the ramp test just made, so windows_for
    // derives its windows from a named profile that agrees with its own ramp test.
    named.profile = named.ramp_test->profile;
    named.efficiency_start_s = named.ramp_test->efficiency_start_s;
    RunSettings s;
    s.plugin = plugin;
    s.profile = named.profile;
    s.windows = mppt::bench::windows_for(named);
    // With a run of about 0.33 s, an interval of 1e-4 s gives on the order of 3300 intervals per
    // run.
    s.conditions_interval_s = 1e-4;
    return s;
}

// One level at the given irradiance and 25, lasting duration_s, with settling set to half of it:
// for 0.05 s that is 0.025 s.
RunSettings levels_run(const std::filesystem::path& plugin, double irradiance, double duration_s) {
    RunSettings s;
    s.plugin = plugin;
    auto seq = mppt::bench::make_level_sequence({irradiance}, {25.0}, duration_s);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.settle_s = 0.5 * duration_s;
    return s;
}

// The sweep's runs through the runner, `jobs` at once, with no time limit.
std::vector<SweepOutcome> run_points(const RunSettings& base, const std::vector<mppt::sweep::SweepPoint>& grid,
                                     unsigned jobs, const std::function<void(const SweepOutcome&)>& done = {}) {
    // Each grid point is applied to its own copy of base, in grid order, so the k-th outcome
    // belongs to the k-th grid point.
    std::vector<RunSettings> runs;
    for (const auto& p : grid) runs.push_back(mppt::sweep::settings_at(base, p));
    mppt::runner::RunEvents events;
    // Called once per finished run, failed runs included; `done` may be empty, hence the check.
    // The reference captures are fine because run_closed_loops returns before this function does.
    events.end = [&](std::size_t, const SweepOutcome& o, const mppt::runner::RunEnd&) {
        if (done) done(o);
    };
    return mppt::runner::run_closed_loops(runs, {jobs, 0.0}, events).outcomes;
}

// Compares every count and per-window figure that a run produces. The ASSERT on the window counts
// returns from this function before the loop could index past the shorter list.
void expect_identical(const mppt::bench::RunResult& a, const mppt::bench::RunResult& b) {
    EXPECT_EQ(a.diverged, b.diverged);
    EXPECT_EQ(a.host_steps, b.host_steps);
    EXPECT_EQ(a.plant_substeps, b.plant_substeps);
    EXPECT_EQ(a.curve_updates, b.curve_updates);
    ASSERT_EQ(a.windows.size(), b.windows.size());
    for (std::size_t w = 0; w < a.windows.size(); ++w) {
        // Bit for bit: == on doubles, not a tolerance.
        EXPECT_EQ(a.windows[w].energy_j, b.windows[w].energy_j) << a.windows[w].label;
        EXPECT_EQ(a.windows[w].mpp_energy_j, b.windows[w].mpp_energy_j) << a.windows[w].label;
        EXPECT_EQ(a.windows[w].steady_p_max_w, b.windows[w].steady_p_max_w) << a.windows[w].label;
        EXPECT_EQ(a.windows[w].final_point.v, b.windows[w].final_point.v) << a.windows[w].label;
        // NaN never equals itself, so whether the time is NaN is compared first, and the value is
        // compared only when both are numbers.
        EXPECT_EQ(std::isnan(a.windows[w].time_to_99_s), std::isnan(b.windows[w].time_to_99_s));
        if (!std::isnan(a.windows[w].time_to_99_s)) {
            EXPECT_EQ(a.windows[w].time_to_99_s, b.windows[w].time_to_99_s);
        }
    }
    EXPECT_EQ(a.total.energy_j, b.total.energy_j);
}

// Index = host·6 + step·2 + period for 2 × 3 × 2 = 12 points: grid[6] is the first with 2e-5 s,
// and grid[11] is (2e-5, 0.2, 3).
TEST(Sweep, TheGridRunsHostStepsOutermostThenStepsThenPeriods) {
    const auto grid = mppt::sweep::make_grid({1e-5, 2e-5}, {0.05, 0.1, 0.2}, {1.0, 3.0});
    ASSERT_EQ(grid.size(), 12u);
    EXPECT_EQ(grid[0].host_step_s, 1e-5);
    EXPECT_EQ(grid[0].step_v, 0.05);
    EXPECT_EQ(grid[0].period_ticks, 1.0);
    EXPECT_EQ(grid[1].period_ticks, 3.0);
    EXPECT_EQ(grid[2].step_v, 0.1);
    EXPECT_EQ(grid[6].host_step_s, 2e-5);
    EXPECT_EQ(grid[11].step_v, 0.2);
    EXPECT_EQ(grid[11].period_ticks, 3.0);
    // An empty list on any axis leaves no grid and is refused with std::invalid_argument.
    EXPECT_THROW(mppt::sweep::make_grid({1e-5}, {}, {1.0}), std::invalid_argument);
}

TEST(Sweep, ParallelRunsGiveExactlyWhatTheSameRunsGiveOneByOne) {
    const RunSettings base = short_ramp_run(MPPT_PLUGIN_PATH);
    const auto grid = mppt::sweep::make_grid({1e-5, 2e-5}, {0.05, 0.2}, {1.0, 3.0});
    std::size_t reported = 0;
    // 2 × 2 × 2 = 8 points with 8 jobs, so every run can be in flight at once. `reported` counts
    // the end events.
    const auto parallel = run_points(base, grid, 8, [&](const SweepOutcome&) { ++reported; });
    const auto serial = run_points(base, grid, 1);
    ASSERT_EQ(parallel.size(), grid.size());
    EXPECT_EQ(reported, grid.size());
    for (std::size_t k = 0; k < grid.size(); ++k) {
        SCOPED_TRACE("grid point " + std::to_string(k));
        EXPECT_EQ(parallel[k].point.step_v, grid[k].step_v);
        EXPECT_EQ(parallel[k].point.period_ticks, grid[k].period_ticks);
        EXPECT_EQ(parallel[k].point.host_step_s, grid[k].host_step_s);
        ASSERT_NE(parallel[k].status, RunStatus::failed) << parallel[k].note;
        ASSERT_FALSE(parallel[k].result.diverged);
        // The reference run is made in this process directly, not through the runner, so both
        // runner paths are checked against it.
        const auto alone = mppt::bench::run_closed_loop(mppt::sweep::settings_at(base, grid[k]));
        expect_identical(parallel[k].result, alone);
        expect_identical(serial[k].result, alone);
    }
    // The settings matter: otherwise the comparison above would prove little.
    EXPECT_NE(parallel[0].result.total.energy_j, parallel[3].result.total.energy_j);
}

// A grid over the sensors' keys (--vary v-sensor.cutoff=..., i-sensor.cutoff=...)
// runs in parallel exactly what the same settings give run one by one, the
// cutoffs set by hand on the channels rather than through the key table.
TEST(Sweep, AGridOverSensorKeysGivesExactlyWhatTheSameRunsGiveOneByOne) {
    RunSettings base = short_ramp_run(MPPT_PLUGIN_PATH);
    base.sensors.voltage = mppt::sensors::parse_channel("noise=0.02,bits=12,full-scale=60,rate=20000");
    base.sensors.current = mppt::sensors::parse_channel("noise=0.02,bits=12,full-scale=20,rate=20000");
    const auto* v_cutoff = mppt::sweep::vary_key_named("v-sensor.cutoff");
    const auto* i_cutoff = mppt::sweep::vary_key_named("i-sensor.cutoff");
    ASSERT_TRUE(v_cutoff != nullptr && i_cutoff != nullptr);
    const std::vector<double> cutoffs_hz{500.0, 5000.0};
    // The extra axes come after the periods, voltage cutoff outermost: k / 2 picks the voltage
    // cutoff and k % 2 the current one, so k = 1 is 500 Hz for voltage and 5000 Hz for current.
    const auto grid = mppt::sweep::make_grid({1e-5}, {0.1}, {3.0}, {{v_cutoff, cutoffs_hz}, {i_cutoff, cutoffs_hz}});
    ASSERT_EQ(grid.size(), 4u);
    const auto parallel = run_points(base, grid, 4);
    ASSERT_EQ(parallel.size(), grid.size());
    for (std::size_t k = 0; k < grid.size(); ++k) {
        SCOPED_TRACE("grid point " + std::to_string(k));
        RunSettings by_hand = base;
        // This matches the grid's single step value, which settings_at would otherwise have set.
        by_hand.step_v = 0.1;
        by_hand.sensors.voltage.cutoff_hz = cutoffs_hz[k / 2];
        by_hand.sensors.current.cutoff_hz = cutoffs_hz[k % 2];
        ASSERT_NE(parallel[k].status, RunStatus::failed) << parallel[k].note;
        expect_identical(parallel[k].result, mppt::bench::run_closed_loop(by_hand));
    }
    // The cutoffs matter: otherwise the comparison above would prove little.
    EXPECT_NE(parallel[0].result.total.energy_j, parallel[1].result.total.energy_j);
    EXPECT_NE(parallel[0].result.total.energy_j, parallel[2].result.total.energy_j);
}

TEST(Sweep, AReferenceStepThatOverflowsIsReportedAsDivergedAndNeverChosen) {
    // 1e308 V twice is past the largest double: the reference becomes
    // infinite, so do the error and the control output.
    const RunSettings base = levels_run(MPPT_PLUGIN_PATH, 1000.0, 0.05);
    // The 1e308 V step comes first, so out[0] is the diverged run and out[1] the ordinary one.
    const auto out = run_points(base, mppt::sweep::make_grid({1e-5}, {1e308, 0.05}, {1.0}), 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].status, RunStatus::diverged);
    EXPECT_STREQ(mppt::sweep::status_name(out[0].status), "diverged");
    EXPECT_NE(out[0].note.find("infinite"), std::string::npos) << out[0].note;
    EXPECT_TRUE(out[0].result.diverged);
    // At a host step of 1e-5 s a 0.05 s run takes 5000 steps, so fewer than that means the run
    // stopped early.
    EXPECT_LT(out[0].result.host_steps, 5000);  // stopped where it diverged
    EXPECT_EQ(out[1].status, RunStatus::ok) << out[1].note;
    // Only ok runs are candidates, so the one entry for 1e-5 s points past the diverged run to
    // index 1.
    const auto best = mppt::sweep::best_per_host_step(out);
    ASSERT_EQ(best.size(), 1u);
    EXPECT_EQ(best[0].index, 1u);
}

TEST(Sweep, AnOutputThatStopsBeingANumberIsDivergedAndNoRunLeftMeansNoBest) {
    const RunSettings base = levels_run(MPPT_NAN_PLUGIN_PATH, 1000.0, 0.05);
    // Two points, periods 1 and 3, both run with the plug-in that outputs NaN.
    const auto out = run_points(base, mppt::sweep::make_grid({1e-5}, {0.05}, {1.0, 3.0}), 2);
    for (const SweepOutcome& o : out) {
        EXPECT_EQ(o.status, RunStatus::diverged);
        EXPECT_NE(o.note.find("not a number"), std::string::npos) << o.note;
    }
    const auto best = mppt::sweep::best_per_host_step(out);
    ASSERT_EQ(best.size(), 1u);
    // With no ok run for a host step, the entry's index equals out.size(), one past the last
    // outcome.
    EXPECT_EQ(best[0].index, out.size());
}

TEST(Sweep, ARunHeldAwayFromTheMaximumIsReportedAsNeverReachingIt) {
    // The test plug-in holds the voltage given in the step slot: 26.3 V is the
    // module's maximum power point at 1000 W/m2, 15 V is far below it on the
    // flat part of the curve (about 15 * 8.2 = 123 W of 200 W).
    const RunSettings base = levels_run(MPPT_HOLD_PLUGIN_PATH, 1000.0, 0.3);
    const auto out = run_points(base, mppt::sweep::make_grid({1e-5}, {15.0, 26.3}, {1.0}), 2);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].status, RunStatus::no_mpp);
    // One level gives one window, and that window never reaching the maximum is enough for no_mpp.
    EXPECT_EQ(out[0].windows_without_mpp, 1u);
    // 15 × 8.2 / 200.1 ≈ 0.615, checked to within 0.02.
    EXPECT_NEAR(out[0].result.total.steady_efficiency(), 15.0 * 8.2 / 200.1, 0.02);
    EXPECT_EQ(out[1].status, RunStatus::ok) << out[1].note;
    // Only the 26.3 V run is ok, so it is chosen even though both runs have figures.
    EXPECT_EQ(mppt::sweep::best_per_host_step(out)[0].index, 1u);
}

TEST(Sweep, SettingsThatCannotRunAreRefusedWithTheReasonAndTheOthersStillRun) {
    const RunSettings base = levels_run(MPPT_PLUGIN_PATH, 1000.0, 0.05);
    std::size_t reported = 0;
    // A host step of 0 s is listed second, so out[1] is the refused run and out[0] must still run
    // normally.
    const auto out = run_points(base, mppt::sweep::make_grid({1e-5, 0.0}, {0.05}, {1.0}), 2,
                                [&](const SweepOutcome&) { ++reported; });
    ASSERT_EQ(out.size(), 2u);
    // Refused runs still raise an end event, so both runs are counted.
    EXPECT_EQ(reported, 2u);
    EXPECT_EQ(out[0].status, RunStatus::ok) << out[0].note;
    EXPECT_EQ(out[1].status, RunStatus::failed);
    EXPECT_NE(out[1].note.find("host step 0 s"), std::string::npos) << out[1].note;
    // Refused before the plug-in is ever called.
    EXPECT_EQ(out[1].plugin_calls, 0);
}

TEST(Sweep, TheBestRunIsTheMostEfficientOkRunOfEachHostStep) {
    // mpp_energy_j is fixed at 100 J, so each outcome's efficiency equals its energy in percent.
    auto outcome = [](double h, double step, RunStatus status, double energy) {
        SweepOutcome o;
        o.point = {h, step, 1.0};
        o.status = status;
        o.result.total.energy_j = energy;
        o.result.total.mpp_energy_j = 100.0;
        return o;
    };
    const std::vector<SweepOutcome> out = {
        outcome(1e-5, 0.1, RunStatus::ok, 98.0), outcome(1e-5, 0.2, RunStatus::no_mpp, 99.9),
        outcome(1e-5, 0.3, RunStatus::ok, 99.0), outcome(2e-5, 0.1, RunStatus::diverged, 99.5),
        outcome(2e-5, 0.2, RunStatus::ok, 97.0),
    };
    // For 1e-5 s the ok runs have 98 and 99, giving index 2; the no_mpp run's 99.9 is skipped. For
    // 2e-5 s the diverged 99.5 is skipped, leaving index 4 with 97.
    const auto best = mppt::sweep::best_per_host_step(out);
    ASSERT_EQ(best.size(), 2u);
    EXPECT_EQ(best[0].host_step_s, 1e-5);
    EXPECT_EQ(best[0].index, 2u);
    EXPECT_EQ(best[1].host_step_s, 2e-5);
    EXPECT_EQ(best[1].index, 4u);
}

class SweepFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Named by process id so that test processes running at once use different directories;
        // anything left by an earlier process with the same id is removed first.
        dir_ = std::filesystem::temp_directory_path() / ("mppt_sweep_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The number of entries in the directory, used to show that a refused plot leaves no file
    // behind.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
    }
    std::filesystem::path dir_;
};

TEST_F(SweepFiles, TheCsvHasARowPerRunWithItsStatusAndTheHeatmapIsDrawn) {
    const RunSettings base = levels_run(MPPT_PLUGIN_PATH, 1000.0, 0.05);
    // 1 × 2 × 2 = 4 rows, step before period: rows[0] is the 1e308 V step with period 1 and
    // rows[3] is 0.05 V with period 3.
    const auto out = run_points(base, mppt::sweep::make_grid({1e-5}, {1e308, 0.05}, {1.0, 3.0}), 4);
    std::vector<std::string> written;
    const auto identity = mppt::report::identify_run(base, "levels");
    for (const auto& o : out) written.push_back(mppt::sweep::results_row(o, identity, "grid"));
    mppt::sweep::write_results_lines(dir_ / "sweep.csv", written);
    std::ifstream in(dir_ / "sweep.csv");
    std::string header, line;
    std::getline(in, header);
    // rfind at position 0 returning 0 is a prefix test.
    EXPECT_EQ(header.rfind("host_step_s,step_v,period_ticks,status,eta_pct,", 0), 0u) << header;
    std::vector<std::string> rows;
    while (std::getline(in, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u);
    // Numbers are written in their shortest form, as 1e-05 and 1e+308.
    EXPECT_EQ(rows[0].rfind("1e-05,1e+308,1,diverged,", 0), 0u) << rows[0];
    EXPECT_EQ(rows[3].rfind("1e-05,0.05,3,ok,", 0), 0u) << rows[3];
    // The note has commas of its own and is quoted.
    EXPECT_NE(rows[0].find(",\"the plug-in's output u became infinite at t = "), std::string::npos) << rows[0];

    // The title carries quotes, to check that they do not break the SVG's text.
    mppt::sweep::plot_sweep_heatmap(dir_ / "heat.svg", out, "a 'quoted' title");
    std::ifstream s(dir_ / "heat.svg");
    std::stringstream text;
    text << s.rdbuf();
    EXPECT_NE(text.str().find("</svg>"), std::string::npos);
    EXPECT_NE(text.str().find("diverged"), std::string::npos);
    EXPECT_EQ(entries(), 2u);
    // An unsupported extension throws std::runtime_error, and the unchanged count shows no
    // heat.pdf was created.
    EXPECT_THROW(mppt::sweep::plot_sweep_heatmap(dir_ / "heat.pdf", out, "t"), std::runtime_error);
    EXPECT_EQ(entries(), 2u);
}

}  // namespace

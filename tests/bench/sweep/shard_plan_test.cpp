// Cutting a sweep into shards: every run in exactly one shard whatever the
// number of shards, shards balanced by cost rather than count, the order of
// runs and their cost estimates as worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "loop/level_sequence.hpp"
#include "loop/plausibility.hpp"
#include "sweep/run_list.hpp"
#include "sweep/shard_plan.hpp"

namespace {

using mppt::sweep::PlannedRun;

// Runs with the given costs (host steps; one substep each).
std::vector<PlannedRun> runs_costing(const std::vector<long long>& costs) {
    std::vector<PlannedRun> runs;
    for (long long c : costs) {
        PlannedRun r;
        r.number = runs.size() + 1;
        r.host_steps = c;
        r.substeps_per_host_step = 1.0;
        runs.push_back(r);
    }
    return runs;
}

TEST(ShardPlan, EveryRunFallsToExactlyOneShard) {
    const auto runs = runs_costing({5, 1, 9, 9, 2, 7, 7, 3, 1, 1, 4});
    for (unsigned n : {1u, 2u, 3u, 4u, 7u, 11u, 12u, 40u}) {
        SCOPED_TRACE(n);
        std::vector<int> seen(runs.size(), 0);
        for (unsigned k = 1; k <= n; ++k) {
            for (const PlannedRun& r : mppt::sweep::runs_of_shard(runs, {k, n})) ++seen.at(r.number - 1);
        }
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; }));
    }
}

TEST(ShardPlan, BalancesCostNotCount) {
    // One run as dear as ten others: alone in its shard, not five against six.
    EXPECT_EQ(mppt::sweep::assign_shards(runs_costing({1, 1, 1, 1, 1, 10, 1, 1, 1, 1, 1}), 2),
              (std::vector<unsigned>{2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2}));
    // By hand: 7 -> 1; 5 -> 2; 4 -> 2 (5 < 7); 3 -> 1 (7 < 9); 1 -> 2 (9 < 10): 10 against 10.
    EXPECT_EQ(mppt::sweep::assign_shards(runs_costing({3, 7, 1, 5, 4}), 2), (std::vector<unsigned>{1, 1, 2, 2, 2}));
}

TEST(ShardPlan, ReadsKOfNAndRefusesTheRest) {
    const auto s = mppt::sweep::parse_shard("3/8");
    EXPECT_EQ(s.index, 3u);
    EXPECT_EQ(s.count, 8u);
    for (const char* bad : {"0/4", "5/4", "1/0", "4", "1/4x", "-1/4", "a/b", "/4", "1/", "1/99999999"}) {
        EXPECT_THROW(mppt::sweep::parse_shard(bad), std::invalid_argument) << bad;
    }
}

TEST(RunList, NumbersHostStepOutermostThenStepThenPeriod) {
    mppt::bench::RunSettings base;
    base.profile = mppt::bench::make_level_sequence({1000.0}, {25.0}, 0.1).profile;
    const auto runs = mppt::sweep::plan_runs(base, mppt::sweep::make_grid({1e-4, 1e-5}, {0.1, 0.05}, {3, 1}));
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[0].number, 1u);
    EXPECT_EQ(runs[7].number, 8u);
    EXPECT_EQ(runs[1].point.period_ticks, 1.0);
    EXPECT_EQ(runs[2].point.step_v, 0.05);
    EXPECT_EQ(runs[4].point.host_step_s, 1e-5);
    // 0.1 s at 100 us: 1000 host steps; the substep limit 0.2 sqrt(0.5 mH x 10 uF) = 14.1 us cuts each
    // into ceil(7.07) = 8. At 10 us: 10000 host steps of one substep.
    EXPECT_EQ(runs[0].host_steps, 1000);
    EXPECT_EQ(runs[0].cost(), 8000.0);
    EXPECT_EQ(runs[4].host_steps, 10000);
    EXPECT_EQ(runs[4].cost(), 10000.0);
    // The switched stage at 20 kHz: two edges per 50 us, 0.4 more substeps per 10 us host step.
    base.stage_model = mppt::plant::StageModel::switched;
    base.host_step_s = 1e-5;
    EXPECT_DOUBLE_EQ(mppt::sweep::estimated_substeps_per_host_step(base, mppt::bench::steepest_mpp_slope_s(base)), 1.4);
    // The netlist stage: ngspice's points at --netlist-max-step 0.5 us, 1.3 x 10 / 0.5 = 26 per host step,
    // and the run's wall time at 35 ns per host step and 35 us per point: 10000 x (35e-9 + 26 x 35e-6) = 9.10035 s.
    base.stage_model = mppt::plant::StageModel::netlist;
    base.netlist.engine = mppt::netlist::NetlistEngine::ngspice;
    base.netlist.max_step_s = 0.5e-6;
    const PlannedRun netlist_run = mppt::sweep::plan_runs(base, mppt::sweep::make_grid({1e-5}, {0.1}, {1}))[0];
    EXPECT_DOUBLE_EQ(netlist_run.substeps_per_host_step, 26.0);
    EXPECT_NEAR(netlist_run.wall_s, 9.10035, 1e-9);
    // The same on the piecewise-linear engine: 1 + 0.5 points per 10 us host step at 1.5 us each,
    // 10000 x (35e-9 + 1.5 x 1.5e-6) = 0.02285 s; its max-step is ngspice's and changes nothing.
    base.netlist.engine = mppt::netlist::NetlistEngine::pwl;
    const PlannedRun pwl_run = mppt::sweep::plan_runs(base, mppt::sweep::make_grid({1e-5}, {0.1}, {1}))[0];
    EXPECT_DOUBLE_EQ(pwl_run.substeps_per_host_step, 1.5);
    EXPECT_NEAR(pwl_run.wall_s, 0.02285, 1e-12);
}

// The plan's substeps follow the plant's own limit, C/g at the steepest
// maximum power point included: twenty strings in parallel make g twenty
// times steeper and the substeps shorter than the resonance alone asks,
// and the plan and the wall-time estimate then count the same substeps.
TEST(RunList, SubstepsFollowThePlantsLimitWithTheArraysSlope) {
    mppt::bench::RunSettings base;
    base.profile = mppt::bench::make_level_sequence({1000.0}, {25.0}, 0.1).profile;
    base.host_step_s = 1e-4;
    const double one_string =
        mppt::sweep::plan_runs(base, mppt::sweep::make_grid({1e-4}, {0.1}, {1}))[0].substeps_per_host_step;
    base.layout.strings_in_parallel = 20;
    const auto runs = mppt::sweep::plan_runs(base, mppt::sweep::make_grid({1e-4}, {0.1}, {1}));
    EXPECT_EQ(one_string, 8.0);  // 100 us / 14.1 us, rounded up
    EXPECT_GT(runs[0].substeps_per_host_step, one_string);
    EXPECT_EQ(runs[0].substeps_per_host_step, mppt::bench::estimate_wall_time(base).substeps_per_step);
}

}  // namespace

// The runner as a library: what a run's child does beside the loop stays in
// the child and comes home as notes after the figures; each run ends once,
// with the outcome the caller is also handed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "loop/level_sequence.hpp"
#include "runner/closed_loop_runs.hpp"

namespace {

using mppt::runner::RunEnd;
using mppt::sweep::RunStatus;
using mppt::sweep::SweepOutcome;

mppt::bench::RunSettings one_level(double step_v) {
    mppt::bench::RunSettings s;
    s.plugin = MPPT_PLUGIN_PATH;
    const auto seq = mppt::bench::make_level_sequence({1000.0}, {25.0}, 0.02);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.settle_s = 0.01;
    s.step_v = step_v;
    return s;
}

TEST(Runner, TheChildsWorkStaysInTheChildAndItsNotesFollowTheFigures) {
    const std::vector<mppt::bench::RunSettings> runs = {one_level(0.05), one_level(0.1), one_level(0.2)};
    // Counted in the child: the parent's copy of the counter never moves.
    long long steps_counted_here = 0;
    const mppt::runner::ChildWorkFn work = [&](std::size_t run) {
        mppt::runner::ChildWork w;
        w.on_step = [&](const mppt::bench::HostStep&) { ++steps_counted_here; };
        w.after = [&, run](mppt::runner::ChildChannel& channel) {
            channel.send_note(std::to_string(run) + ":" + std::to_string(steps_counted_here));
        };
        return w;
    };
    std::vector<std::string> order;  // what arrived, run by run
    std::vector<int> ends(runs.size(), 0);
    mppt::runner::RunEvents events;
    events.result = [&](std::size_t run, const SweepOutcome& o) {
        order.push_back("result " + std::to_string(run) + ":" + std::to_string(o.result.host_steps));
    };
    events.note = [&](std::size_t run, const std::string& text) {
        order.push_back("note " + text);
        EXPECT_EQ(text.substr(0, text.find(':')), std::to_string(run));
    };
    events.end = [&](std::size_t run, const SweepOutcome& o, const RunEnd& end) {
        ++ends[run];
        EXPECT_EQ(end.kind, RunEnd::Kind::finished) << end.reason;
        EXPECT_EQ(o.point.step_v, runs[run].step_v);
    };
    const mppt::runner::Runs out = mppt::runner::run_closed_loops(runs, {2, 60.0}, events, work);

    EXPECT_EQ(steps_counted_here, 0);
    EXPECT_EQ(out.stopped_by, 0);
    ASSERT_EQ(out.outcomes.size(), runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(ends[k], 1) << "run " << k;
        EXPECT_NE(out.outcomes[k].status, RunStatus::failed) << out.outcomes[k].note;
        // 0.02 s at 10 us: 2000 host steps, each seen by on_step in the child.
        EXPECT_EQ(out.outcomes[k].result.host_steps, 2000);
        const std::string steps = std::to_string(out.outcomes[k].result.host_steps);
        const auto result_at = std::find(order.begin(), order.end(), "result " + std::to_string(k) + ":" + steps);
        const auto note_at = std::find(order.begin(), order.end(), "note " + std::to_string(k) + ":" + steps);
        ASSERT_NE(result_at, order.end()) << "run " << k;
        ASSERT_NE(note_at, order.end()) << "run " << k;
        EXPECT_LT(result_at, note_at) << "run " << k;
    }
    // The settings matter, so the outcomes are each run's own.
    EXPECT_NE(out.outcomes[0].result.total.energy_j, out.outcomes[2].result.total.energy_j);
}

// A run's process that crashes after its figures came home (here in the
// work that follows the run) failed: the figures do not make it a run that
// ended well, and the reason says the crash came after them. A plug-in that
// crashes as it is unloaded, at the end of its run, failed as well.
TEST(Runner, ACrashAfterTheFiguresOrAtTheUnloadFailsTheRun) {
    std::vector<mppt::bench::RunSettings> runs = {one_level(0.05), one_level(0.1), one_level(0.018)};
    runs[2].plugin = MPPT_MISBEHAVING_PLUGIN_PATH;  // aborts as it is unloaded
    const mppt::runner::ChildWorkFn work = [](std::size_t run) {
        mppt::runner::ChildWork w;
        if (run == 1) w.after = [](mppt::runner::ChildChannel&) { std::abort(); };
        return w;
    };
    std::vector<RunEnd> ends(runs.size());
    std::vector<bool> had_result(runs.size(), false);
    mppt::runner::RunEvents events;
    events.result = [&](std::size_t run, const SweepOutcome&) { had_result[run] = true; };
    events.end = [&](std::size_t run, const SweepOutcome&, const RunEnd& end) { ends[run] = end; };
    const mppt::runner::Runs out = mppt::runner::run_closed_loops(runs, {3, 60.0}, events, work);
    ASSERT_EQ(out.outcomes.size(), runs.size());
    EXPECT_EQ(ends[0].kind, RunEnd::Kind::finished) << ends[0].reason;
    EXPECT_NE(out.outcomes[0].status, RunStatus::failed) << out.outcomes[0].note;
    for (std::size_t k : {1u, 2u}) {
        EXPECT_EQ(ends[k].kind, RunEnd::Kind::failed) << "run " << k;
        EXPECT_EQ(out.outcomes[k].status, RunStatus::failed) << "run " << k;
        EXPECT_NE(ends[k].reason.find("crashed with SIGABRT"), std::string::npos) << ends[k].reason;
    }
    // All 2000 calls made (0.02 s at 10 us), the last at t = 1999 host steps.
    EXPECT_TRUE(had_result[1]);
    EXPECT_NE(ends[1].reason.find("after the run's figures were in (its last plug-in call was 2000 at t = 0.01999 s)"),
              std::string::npos)
        << ends[1].reason;
}

}  // namespace

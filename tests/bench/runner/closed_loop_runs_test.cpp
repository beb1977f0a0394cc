// The runner as a library: what a run's child does beside the loop stays in
// the child and comes home as notes after the figures; each run ends once,
// with the outcome the caller is also handed at the end.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace

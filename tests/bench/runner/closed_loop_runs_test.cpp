// The runner as a library: what a run's child does beside the loop stays in
// the child and comes home as notes after the figures; each run ends once,
// with the outcome the caller is also handed at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "loop/level_sequence.hpp"
#include "runner/closed_loop_runs.hpp"
#include "runner/run_wire.hpp"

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

// Counted in the child: the parent's copy of the counter never moves.
long long steps_counted_here = 0;

// The works of the tests below, registered by name as a child needs them;
// their data is the run's number.
const bool works_registered = [] {
    mppt::runner::register_child_work("test-count-steps", [](std::string_view data) {
        mppt::runner::ChildWork w;
        w.on_step = [](const mppt::bench::HostStep&) { ++steps_counted_here; };
        w.after = [run = std::string(data)](mppt::runner::ChildChannel& channel) {
            channel.send_note(run + ":" + std::to_string(steps_counted_here));
        };
        return w;
    });
    mppt::runner::register_child_work("test-abort-after-run-1", [](std::string_view data) {
        mppt::runner::ChildWork w;
        if (data == "1") w.after = [](mppt::runner::ChildChannel&) { std::abort(); };
        return w;
    });
    return true;
}();

std::string run_number(std::size_t run) { return std::to_string(run); }

TEST(Runner, TheChildsWorkStaysInTheChildAndItsNotesFollowTheFigures) {
    const std::vector<mppt::bench::RunSettings> runs = {one_level(0.05), one_level(0.1), one_level(0.2)};
    const mppt::runner::ChildWorkRequest work{"test-count-steps", run_number};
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
    const mppt::runner::ChildWorkRequest work{"test-abort-after-run-1", run_number};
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

// A run's settings handed to a child that is not a fork (Windows) arrive
// whole: every part that differs from the defaults here comes back as set.
TEST(RunWire, SettingsCrossTheWireWhole) {
    mppt::bench::RunSettings s = one_level(0.07);
    s.plugin = std::filesystem::path(u8"/tmp/a folder/r\u00e9gulateur \u00fc.so");
    s.module.name = "Some Module 300";
    s.module.parameters = mppt::pv::CecParameters{{9.1, 2e-10, 1.6, 0.3, 0.004}, 4.5};
    s.module.substrings = 2;
    s.layout = {3, 2};
    s.boost.duty_max = 0.9;
    s.stage_model = mppt::plant::StageModel::switched;
    s.netlist.v_node = "pv";
    s.sensors.current.bits = 12;
    s.sensors.seed = 77;
    s.host_step_s = 2e-5;
    s.start_at_open_circuit = false;
    s.profile = mppt::scenario::Profile(
        {{0.0, {}}, {0.5, {400.0, 40.0, {0.5, 1.0, 0.25, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}}}, 1.5);

    const std::string bytes = mppt::runner::encode_settings(s);
    const mppt::bench::RunSettings back = mppt::runner::decode_settings(bytes);
    EXPECT_EQ(back.plugin, s.plugin);
    EXPECT_EQ(back.module.name, "Some Module 300");
    ASSERT_TRUE(back.module.parameters.has_value());
    EXPECT_EQ(back.module.parameters->reference.saturation_current_a, 2e-10);
    EXPECT_EQ(back.module.parameters->adjust_percent, 4.5);
    EXPECT_EQ(back.module.substrings, 2);
    EXPECT_EQ(back.module.datasheet.voc_v, s.module.datasheet.voc_v);
    EXPECT_EQ(back.layout.modules_in_series, 3);
    EXPECT_EQ(back.layout.strings_in_parallel, 2);
    EXPECT_EQ(back.boost.duty_max, 0.9);
    EXPECT_EQ(back.stage_model, mppt::plant::StageModel::switched);
    EXPECT_EQ(back.netlist.v_node, "pv");
    EXPECT_EQ(back.sensors.current.bits, 12);
    EXPECT_EQ(back.sensors.seed, 77u);
    EXPECT_EQ(back.step_v, 0.07);
    EXPECT_EQ(back.host_step_s, 2e-5);
    EXPECT_FALSE(back.start_at_open_circuit);
    EXPECT_EQ(back.profile.duration_s(), 1.5);
    ASSERT_EQ(back.profile.breakpoints().size(), 2u);
    EXPECT_EQ(back.profile.breakpoints()[1].conditions, s.profile.breakpoints()[1].conditions);
    ASSERT_EQ(back.windows.size(), s.windows.size());
    EXPECT_EQ(back.windows[0].label, s.windows[0].label);
    EXPECT_EQ(back.windows[0].end_s, s.windows[0].end_s);
    EXPECT_EQ(mppt::runner::encode_settings(back), bytes);

    // Cut short or with bytes left over, the payload is refused.
    EXPECT_THROW(mppt::runner::decode_settings(std::string_view(bytes).substr(0, bytes.size() - 1)),
                 std::runtime_error);
    EXPECT_THROW(mppt::runner::decode_settings(bytes + "x"), std::runtime_error);
}

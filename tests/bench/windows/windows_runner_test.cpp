// The runner's children in the Windows build, under Wine: each run is this
// program started anew in its child mode with the run's settings as bytes,
// in a job object of its own. A run of our DLL brings its figures home; a
// DLL that crashes, one that calls exit(0) and one that hangs (ended at the
// time limit) each fail with what happened and in which plug-in call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "loop/level_sequence.hpp"
#include "platform/child_process.hpp"
#include "runner/child_runs.hpp"
#include "runner/closed_loop_child.hpp"

namespace fs = std::filesystem;
using mppt::runner::RunEnd;

namespace {

// The build's paths are the build machine's; under Wine its root is drive Z:.
fs::path build_path(const char* path) {
    const std::string p = path;
    return fs::path(p.starts_with("/") ? "Z:" + p : p).make_preferred();
}

// 0.02 s at 10 us: 2000 plug-in calls; the misbehaving DLL acts at its 1000th.
mppt::bench::RunSettings short_run(const fs::path& plugin, double step_v) {
    mppt::bench::RunSettings s;
    s.plugin = plugin;
    const auto seq = mppt::bench::make_level_sequence({1000.0}, {25.0}, 0.02);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.settle_s = 0.01;
    s.step_v = step_v;
    return s;
}

struct Outcome {
    std::vector<RunEnd> ends;
    std::vector<long long> host_steps;
    std::vector<double> energy_j;
};

Outcome run_all(const std::vector<mppt::bench::RunSettings>& runs, unsigned jobs, double timeout_s) {
    Outcome out;
    out.ends.resize(runs.size());
    out.host_steps.assign(runs.size(), -1);
    out.energy_j.assign(runs.size(), std::nan(""));
    mppt::runner::ChildEvents events;
    events.result = [&](std::size_t run, mppt::bench::RunResult&& r) {
        out.host_steps[run] = r.host_steps;
        out.energy_j[run] = r.total.energy_j;
    };
    events.end = [&](std::size_t run, const RunEnd& end) { out.ends[run] = end; };
    const mppt::runner::ChildJobs children{mppt::runner::kClosedLoopBody, [&](std::size_t run) {
                                               return mppt::runner::closed_loop_data(runs[run], false, {}, run);
                                           }};
    EXPECT_EQ(mppt::runner::run_in_children(runs.size(), children, {jobs, timeout_s}, events), 0);
    return out;
}

}  // namespace

TEST(WindowsRunner, RunsOfOurDllBringTheirFiguresHome) {
    const fs::path dll = build_path(MPPT_CONTROLLER_DLL);
    const Outcome out = run_all({short_run(dll, 0.05), short_run(dll, 0.2)}, 2, 120.0);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(out.ends[k].kind, RunEnd::Kind::finished) << out.ends[k].reason;
        EXPECT_TRUE(out.ends[k].has_result);
        EXPECT_EQ(out.host_steps[k], 2000);
        EXPECT_EQ(out.ends[k].calls, 2000);
        EXPECT_GT(out.energy_j[k], 0.0);
    }
    // Each run's own settings reached its child.
    EXPECT_NE(out.energy_j[0], out.energy_j[1]);
}

TEST(WindowsRunner, ACrashAnExitAndAHangEachFailTheirRunAlone) {
    const fs::path bad = build_path(MPPT_MISBEHAVING_DLL);
    const Outcome out = run_all({short_run(bad, 0.011), short_run(bad, 0.012), short_run(bad, 0.013),
                                 short_run(build_path(MPPT_CONTROLLER_DLL), 0.05)},
                                4, 5.0);
    const std::vector<std::string> expected = {
        "crashed with exception 0xC0000005 (access violation) in plug-in call 1000 at t = 0.00999 s",
        "exited with status 0 in plug-in call 1000 at t = 0.00999 s, before the run was complete (exit() called in "
        "the plug-in?)",
        "did not finish within the time limit (--timeout) and was stopped in plug-in call 1000 at t = 0.00999 s"};
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(out.ends[k].kind, RunEnd::Kind::failed) << "run " << k;
        EXPECT_EQ(out.ends[k].reason, expected[k]) << "run " << k;
        EXPECT_FALSE(out.ends[k].has_result) << "run " << k;
    }
    EXPECT_EQ(out.ends[3].kind, RunEnd::Kind::finished) << out.ends[3].reason;
}

TEST(WindowsRunner, ADllThatCannotBeLoadedIsRefusedWithTheLoadersMessage) {
    const Outcome out = run_all({short_run(build_path(MPPT_NO_SIMUSER_DLL), 0.05)}, 1, 60.0);
    EXPECT_EQ(out.ends[0].kind, RunEnd::Kind::refused);
    EXPECT_NE(out.ends[0].reason.find("simuser"), std::string::npos) << out.ends[0].reason;
}

int main(int argc, char** argv) {
    mppt::platform::run_child_task_if_asked();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

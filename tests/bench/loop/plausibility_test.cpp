// Set-ups that would run without meaning what the engineer expects: refused
// or announced before the run. Expected figures are worked by hand from the
// module's datasheet and the stage's values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "loop/level_sequence.hpp"
#include "loop/plausibility.hpp"

namespace {

using mppt::bench::RunSettings;

RunSettings levels(double duration_s, double host_step_s, std::vector<double> irradiance = {1000, 400}) {
    auto seq = mppt::bench::make_level_sequence(irradiance, {25}, duration_s);
    RunSettings s;
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.host_step_s = host_step_s;
    return s;
}

RunSettings ramp(double host_step_s, double conditions_interval_s) {
    RunSettings s;
    s.profile = mppt::scenario::Profile({{0.0, {100, 25}}, {10.0, {1000, 25}}}, 10.0);
    s.host_step_s = host_step_s;
    s.conditions_interval_s = conditions_interval_s;
    return s;
}

TEST(Plausibility, AHostStepLongerThanALevelOrAHoldIsRefused) {
    struct Case {
        RunSettings settings;
        const char* expected;  // nullptr: accepted
    } cases[] = {
        {levels(0.5, 1e-5), nullptr},
        {levels(0.5, 0.5), nullptr},  // one step per level: coarse, but every level runs
        {levels(0.5, 0.6), "longer than the shortest level (0.5 s)"},
        {levels(0.5, 1e308), "longer than the shortest level"},
        {ramp(1e-3, 1e-3), nullptr},
        {ramp(2e-3, 1e-3), "longer than the hold of the varying conditions (0.001 s"},
        {ramp(2e-3, 5e-3), nullptr},
    };
    for (const Case& c : cases) {
        const std::string why = mppt::bench::host_step_refusal(c.settings);
        if (c.expected == nullptr) {
            EXPECT_EQ(why, "");
        } else {
            EXPECT_NE(why.find(c.expected), std::string::npos) << why;
            EXPECT_NE(why.find("--host-step at most"), std::string::npos) << why;
        }
    }
}

// The advice names what the user gave: a sweep's --host-steps, and for a
// weather file (where --duration is refused) a longer file.
TEST(Plausibility, AHostStepRefusalNamesTheOptionsGiven) {
    const std::string why = mppt::bench::host_step_refusal(
        levels(0.5, 1.0),
        {.host_step_option = "--host-steps", .longer_levels = "a weather file whose rows span more time"});
    EXPECT_NE(why.find("give --host-steps at most 0.5 s"), std::string::npos) << why;
    EXPECT_NE(why.find("or a weather file whose rows span more time"), std::string::npos) << why;
    EXPECT_EQ(why.find("--duration"), std::string::npos) << why;
}

TEST(Plausibility, ABusBelowTheMaximumPowerVoltageIsAnnounced) {
    // The default module's Vmp is 26.3 V at 1000 W/m2, 25 degC; the bus 48 V.
    RunSettings s = levels(0.5, 1e-5, {1000});
    EXPECT_EQ(mppt::bench::bus_voltage_warning(s), "");
    EXPECT_NEAR(mppt::bench::highest_mpp_voltage(s).v_mpp_v, 26.3, 0.05);
    // Three in series: 78.9 V, above 48 V; one module fits under the bus.
    s.layout.modules_in_series = 3;
    std::string w = mppt::bench::bus_voltage_warning(s);
    EXPECT_NE(w.find("78.9 V"), std::string::npos) << w;
    EXPECT_NE(w.find("--series 1"), std::string::npos) << w;
    EXPECT_NE(w.find("--bus-voltage 87"), std::string::npos) << w;  // ceil(1.1 x 78.9)
    // One module, but a lower clamp of 0.5 leaves (1 - 0.5) x 48 = 24 V < 26.3 V.
    s.layout.modules_in_series = 1;
    s.boost.duty_min = 0.5;
    w = mppt::bench::bus_voltage_warning(s);
    EXPECT_NE(w.find("24.0 V"), std::string::npos) << w;
    EXPECT_EQ(w.find("--series"), std::string::npos) << w;
}

TEST(Plausibility, TheWallTimeComesFromTheSubsteps) {
    // The default stage's substep is at most C/g at the maximum, 14.1 us: a
    // host step of 10 us is one substep, one of 100 us ceil(100/14.1) = 8.
    RunSettings s = levels(0.5, 1e-5);
    auto e = mppt::bench::estimate_wall_time(s);
    EXPECT_EQ(e.host_steps, 1e5);
    EXPECT_EQ(e.substeps_per_step, 1.0);
    EXPECT_EQ(mppt::bench::long_run_warning(s), "");
    s.host_step_s = 1e-4;
    EXPECT_EQ(mppt::bench::estimate_wall_time(s).substeps_per_step, 8.0);
    // 1 pF: the LC bound 0.2 sqrt(0.5 mH x 1 pF) = 4.5 ns and C/g are far
    // shorter: at least 1e-5 / 4.5e-9 = 2236 substeps per step, 2.2e8 per
    // second of run, at tens of ns each: minutes for a second.
    s.host_step_s = 1e-5;
    s.boost.capacitance_f = 1e-12;
    e = mppt::bench::estimate_wall_time(s);
    EXPECT_GE(e.substeps_per_step, 2236.0);
    const std::string w = mppt::bench::long_run_warning(s);
    EXPECT_NE(w.find("this run will take about"), std::string::npos) << w;
}

// The netlist stage's estimate counts ngspice's time points, not the
// bench's substeps: 1.3 points per largest step (max-step from the netlist's
// mapping line, or --netlist-max-step over it), at 35 us each.
TEST(Plausibility, ANetlistRunsWallTimeComesFromNgspicesLargestStep) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("plausibility_test_" + std::to_string(::getpid()) + ".cir");
    std::ofstream(file) << "a stage\n* mppt_bench: v=pv i=vsense duty=vduty max-step=0.5u\n.end\n";
    RunSettings s = levels(0.5, 1e-5);  // 1 s: 1e5 host steps
    s.stage_model = mppt::plant::StageModel::netlist;
    s.netlist.engine = mppt::netlist::NetlistEngine::ngspice;
    s.netlist.file = file;
    // 1.3 x 10 us / 0.5 us = 26 points per host step; 1e5 x (35 ns + 26 x 35 us) = 91.0035 s.
    auto e = mppt::bench::estimate_wall_time(s);
    EXPECT_DOUBLE_EQ(e.substeps_per_step, 26.0);
    EXPECT_NEAR(e.wall_s, 91.0035, 1e-9);
    EXPECT_EQ(mppt::bench::long_run_warning(s), "");
    // --netlist-max-step 0.1 us over the file's: 130 points, 455 s, and a warning that names them.
    s.netlist.max_step_s = 1e-7;
    e = mppt::bench::estimate_wall_time(s);
    EXPECT_DOUBLE_EQ(e.substeps_per_step, 130.0);
    const std::string w = mppt::bench::long_run_warning(s);
    EXPECT_NE(w.find("about 8 min"), std::string::npos) << w;
    EXPECT_NE(w.find("130 ngspice time points"), std::string::npos) << w;
    // Without max-step anywhere the largest step is the host step: 1.3 points.
    std::ofstream(file) << "a stage\n* mppt_bench: v=pv i=vsense duty=vduty\n.end\n";
    s.netlist.max_step_s = 0.0;
    EXPECT_DOUBLE_EQ(mppt::bench::estimate_wall_time(s).substeps_per_step, 1.3);
    std::filesystem::remove(file);
}

}  // namespace

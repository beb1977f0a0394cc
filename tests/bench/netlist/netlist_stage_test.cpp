// The netlist stage's failures on its ngspice engine, each reported as the run's failure with
// the netlist's file and line where ngspice gives one: netlists made from
// the shipped boost netlist with one line broken. Each case is a test of
// its own, so each runs in a process of its own (ngspice is one simulator
// per process).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"

namespace {

namespace fs = std::filesystem;

struct BadNetlist {
    const char* name;
    const char* find;     // the shipped netlist's line that is replaced
    const char* replace;  // by this
    std::string message;  // what the failure says (FILE and LINE: the netlist and the line replaced)
};

void PrintTo(const BadNetlist& c, std::ostream* out) { *out << c.name; }

std::string shipped_boost() {
    std::ifstream in(fs::path(MPPT_NETLISTS_DIR) / "boost.cir");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const BadNetlist kCases[] = {
    {"syntax_error", "L1 pv l 0.5m", "L1 pv l half-a-millihenry", "FILE:LINE: Error on line LINE"},
    {"unknown_model", "D1 sw bus fast", "D1 sw bus nomodel", "FILE:LINE: Error on line LINE"},
    {"mapping_names_no_node", "* mppt_bench: v=pv ", "* mppt_bench: v=nosuch ",
     "FILE:LINE: v=nosuch names no node of the circuit"},
    {"mapping_names_no_source", "duty=vduty", "duty=vnone", "FILE:LINE: duty=vnone names no source of the netlist"},
    {"duty_source_with_dc", "Vduty duty 0 external", "Vduty duty 0 DC 0 external",
     "FILE:LINE: the duty source must be a voltage source written"},
    // A node that two opposite currents toggle between: no step is small enough.
    {"timestep_too_small", "Vbus bus 0 48", "Vbus bus 0 48\nBx x 0 I=ternary_fcn(v(x) > 0, 1, -1)\nCx x 0 1p",
     "Timestep too small"},
};

class NetlistFailure : public ::testing::TestWithParam<BadNetlist> {};

TEST_P(NetlistFailure, IsTheRunsFailureSayingWhere) {
    const BadNetlist& c = GetParam();
    std::string text = shipped_boost();
    const std::size_t at = text.find(c.find);
    ASSERT_NE(at, std::string::npos) << "the shipped netlist changed: " << c.find;
    text.replace(at, std::string(c.find).size(), c.replace);
    const fs::path file =
        fs::temp_directory_path() / ("bad_" + std::string(c.name) + "_" + std::to_string(getpid()) + ".cir");
    std::ofstream(file) << text;

    mppt::bench::RunSettings s;
    s.plugin = MPPT_PLUGIN_PATH;
    const auto levels = mppt::bench::make_level_sequence({1000.0}, {25.0}, 2e-3);
    s.profile = levels.profile;
    s.windows = levels.windows;
    s.stage_model = mppt::plant::StageModel::netlist;
    s.netlist.engine = mppt::netlist::NetlistEngine::ngspice;
    s.netlist.file = file;
    std::string what;
    try {
        mppt::bench::run_closed_loop(s);
    } catch (const std::exception& e) {
        what = e.what();
    }
    fs::remove(file);
    std::string expected = c.message;
    const std::string line = std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    for (std::size_t f; (f = expected.find("LINE")) != std::string::npos;) expected.replace(f, 4, line);
    if (const std::size_t f = expected.find("FILE"); f != std::string::npos) expected.replace(f, 4, file.string());
    EXPECT_NE(what.find(expected), std::string::npos) << "expected '" << expected << "' in: " << what;
}

// A run that stops early (the plug-in's output stopped being a number at
// 10 ms) ends as diverged and stops ngspice on its way out, mid-run.
TEST(NetlistStage, StopsWithARunThatEndsEarly) {
    mppt::bench::RunSettings s;
    s.plugin = MPPT_NAN_PLUGIN_PATH;
    const auto levels = mppt::bench::make_level_sequence({1000.0}, {25.0}, 0.05);
    s.profile = levels.profile;
    s.windows = levels.windows;
    s.stage_model = mppt::plant::StageModel::netlist;
    s.netlist.engine = mppt::netlist::NetlistEngine::ngspice;
    s.netlist.file = fs::path(MPPT_NETLISTS_DIR) / "boost.cir";
    const auto r = mppt::bench::run_closed_loop(s);
    EXPECT_TRUE(r.diverged);
    EXPECT_NEAR(static_cast<double>(r.host_steps) * s.host_step_s, 0.01, 1e-9);
    // The plant's substeps are ngspice's accepted points: more than one per host step.
    EXPECT_GT(r.plant_substeps, r.host_steps);
}

INSTANTIATE_TEST_SUITE_P(Netlists, NetlistFailure, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The comparison: each plug-in's figures are those of the same run made
// alone, a plug-in that fails is reported while the others are still
// compared (also one that crashes), the best of each row is the best as printed, and the files name
// each plug-in by its SHA-256.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "compare/compare_figures.hpp"
#include "compare/compare_report.hpp"
#include "compare/compare_runner.hpp"
#include "compare/plugin_entry.hpp"
#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"
#include "report/file_sha256.hpp"

namespace {

using mppt::compare::CompareRun;
using mppt::compare::PluginEntry;
using mppt::sweep::RunStatus;

// Settings for a short run over two levels, 1000 and 400, at 25. The profile and windows come from
// the same sequence, so each level gets its own metric window, which is why the JSON test expects
// two windows.
mppt::bench::RunSettings two_levels() {
    mppt::bench::RunSettings s;
    auto seq = mppt::bench::make_level_sequence({1000.0, 400.0}, {25.0}, 0.1);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.settle_s = 0.05;
    return s;
}

class TempDir {
public:
    // The process id in the name keeps test processes running at once from sharing a directory.
    // The destructor removes the directory with everything the test wrote into it.
    TempDir() : dir_(std::filesystem::temp_directory_path() / ("mppt_compare_test_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_);
    }
    ~TempDir() { std::filesystem::remove_all(dir_); }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
};

TEST(PluginEntry, ReadsThePathAndItsOwnSettings) {
    struct Case {
        const char* text;
        const char* path;
        double step;    // NaN: not given
        double period;  // NaN: not given
    };
    // NaN marks a setting that is not given. The last case shows that a ':' not followed by
    // settings stays part of the path.
    const Case cases[] = {
        {"a.so", "a.so", NAN, NAN},
        {"lib/a.so:step=0.1", "lib/a.so", 0.1, NAN},
        {"a.so:period=10", "a.so", NAN, 10.0},
        {"a.so:step=2e-2,period=3", "a.so", 0.02, 3.0},
        {"dir:x/a.so", "dir:x/a.so", NAN, NAN},  // a ':' in the path, with no settings after it
    };
    for (const Case& c : cases) {
        const PluginEntry e = mppt::compare::parse_plugin_entry(c.text);
        EXPECT_EQ(e.path, c.path) << c.text;
        EXPECT_EQ(e.step_v.has_value(), !std::isnan(c.step)) << c.text;
        if (e.step_v) {
            // Exact equality on doubles, so "2e-2" must parse to the same double as the literal
            // 0.02.
            EXPECT_EQ(*e.step_v, c.step) << c.text;
        }
        EXPECT_EQ(e.period_ticks.has_value(), !std::isnan(c.period)) << c.text;
        if (e.period_ticks) {
            EXPECT_EQ(*e.period_ticks, c.period) << c.text;
        }
    }
}

TEST(PluginEntry, RefusesSettingsItCannotRead) {
    // These are, in order: a non-number, an empty value, an unknown key, a trailing comma, an
    // empty path and a non-finite period.
    for (const char* text :
         {"a.so:step=abc", "a.so:step=", "a.so:gain=1", "a.so:step=0.1,", ":step=0.1", "a.so:period=inf"}) {
        EXPECT_THROW(mppt::compare::parse_plugin_entry(text), std::invalid_argument) << text;
    }
}

// file_sha256 gives the digest as lowercase hex and throws std::runtime_error for a file that
// cannot be opened.
TEST(FileSha256, GivesTheStandardDigests) {
    TempDir dir;
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
        return dir.path() / name;
    };
    // FIPS 180-2 example "abc", and the empty message.
    EXPECT_EQ(mppt::report::file_sha256(write("abc", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(mppt::report::file_sha256(write("empty", "")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_THROW(mppt::report::file_sha256(dir.path() / "missing"), std::runtime_error);
}

// Each entry is run through run_compare and then again alone, with run_closed_loop on a copy of
// base that carries only the entry's own overrides. Every figure is compared with exact equality,
// so the comparison path must reproduce a single run bit for bit. Entries without settings keep
// base's step and period.
TEST(Compare, EachPlugInsFiguresAreThoseOfTheSameRunMadeAlone) {
    const mppt::bench::RunSettings base = two_levels();
    const std::vector<PluginEntry> entries = {
        mppt::compare::parse_plugin_entry(MPPT_PLUGIN_PATH),
        mppt::compare::parse_plugin_entry(std::string(MPPT_BASELINES_DIR) + "/perturb_observe.so:step=0.1,period=10"),
        mppt::compare::parse_plugin_entry(std::string(MPPT_BASELINES_DIR) + "/incremental_conductance.so"),
    };
    const std::vector<CompareRun> runs = mppt::compare::run_compare(base, entries, {3}).runs;
    ASSERT_EQ(runs.size(), entries.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        mppt::bench::RunSettings alone = base;
        alone.plugin = entries[k].path;
        if (entries[k].step_v) alone.step_v = *entries[k].step_v;
        if (entries[k].period_ticks) alone.period_ticks = *entries[k].period_ticks;
        const mppt::bench::RunResult r = mppt::bench::run_closed_loop(alone);
        const mppt::bench::RunResult& c = runs[k].outcome.result;
        EXPECT_EQ(runs[k].outcome.status, RunStatus::ok) << runs[k].outcome.note;
        EXPECT_EQ(runs[k].outcome.point.step_v, alone.step_v);
        EXPECT_EQ(runs[k].outcome.point.period_ticks, alone.period_ticks);
        ASSERT_EQ(c.windows.size(), r.windows.size());
        for (std::size_t w = 0; w < r.windows.size(); ++w) {
            EXPECT_EQ(c.windows[w].energy_j, r.windows[w].energy_j) << runs[k].name << " window " << w;
            EXPECT_EQ(c.windows[w].mpp_energy_j, r.windows[w].mpp_energy_j);
            EXPECT_EQ(c.windows[w].steady_energy_j, r.windows[w].steady_energy_j);
            EXPECT_EQ(c.windows[w].time_to_99_s, r.windows[w].time_to_99_s);
        }
        EXPECT_EQ(c.total.energy_j, r.total.energy_j);
        // The digest belongs to the file at the entry's path, so two entries naming the same file
        // share it.
        EXPECT_EQ(runs[k].sha256, mppt::report::file_sha256(entries[k].path));
        EXPECT_FALSE(runs[k].power.empty());
    }
}

TEST(Compare, APlugInThatFailsIsReportedAndTheOthersAreStillCompared) {
    const mppt::bench::RunSettings base = two_levels();
    const std::vector<PluginEntry> entries = {
        mppt::compare::parse_plugin_entry(MPPT_NAN_PLUGIN_PATH),
        mppt::compare::parse_plugin_entry(std::string(MPPT_BASELINES_DIR) + "/perturb_observe.so"),
        mppt::compare::parse_plugin_entry(MPPT_NO_SIMUSER_PLUGIN_PATH),
        mppt::compare::parse_plugin_entry("/nonexistent/plugin.so"),
        mppt::compare::parse_plugin_entry(MPPT_HOLD_PLUGIN_PATH),  // holds the array at the step, 0.05 V: no maximum
        // Step 0.011 V tells this one to crash on its 1000th call.
        mppt::compare::parse_plugin_entry(std::string(MPPT_MISBEHAVING_PLUGIN_PATH) + ":step=0.011"),
    };
    // Runs come back in entry order, one per entry, so each index below matches the entry at the
    // same position.
    const std::vector<CompareRun> runs = mppt::compare::run_compare(base, entries, {2}).runs;
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0].outcome.status, RunStatus::diverged);
    EXPECT_EQ(runs[1].outcome.status, RunStatus::ok) << runs[1].outcome.note;
    EXPECT_EQ(runs[2].outcome.status, RunStatus::failed);
    EXPECT_NE(runs[2].outcome.note.find("simuser"), std::string::npos) << runs[2].outcome.note;
    EXPECT_EQ(runs[3].outcome.status, RunStatus::failed);
    // An entry whose file cannot be read gets an empty digest and a note naming its path.
    EXPECT_TRUE(runs[3].sha256.empty());
    EXPECT_NE(runs[3].outcome.note.find("/nonexistent/plugin.so"), std::string::npos) << runs[3].outcome.note;
    EXPECT_EQ(runs[4].outcome.status, RunStatus::no_mpp);
    EXPECT_EQ(runs[5].outcome.status, RunStatus::failed);
    // The crashing plug-in ends as failed, with SIGSEGV in its note, while the test process goes
    // on. The crash therefore stays within that run.
    EXPECT_NE(runs[5].outcome.note.find("SIGSEGV"), std::string::npos) << runs[5].outcome.note;

    mppt::compare::CompareScenario scenario{"two levels", {}, {}};
    // Each row holds one cell per run, in run order. Runs that did not finish show "-" and are
    // never marked best, so only index 1, the finished perturb_observe run, can carry a figure.
    const auto rows = mppt::compare::compare_figures(scenario, runs);
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        ASSERT_EQ(row.cells.size(), 6u);
        // Only the runs that ran to the end have figures; the best is among them.
        EXPECT_EQ(row.cells[0], "-") << row.figure << " " << row.window;
        EXPECT_EQ(row.cells[2], "-");
        EXPECT_EQ(row.cells[3], "-");
        EXPECT_EQ(row.cells[5], "-");
        EXPECT_NE(row.cells[1], "-");
        EXPECT_FALSE(row.best[0] || row.best[2] || row.best[3] || row.best[5]);
        if (row.figure == "eta") {
            EXPECT_TRUE(row.best[1]) << row.window;
        }
    }

    std::ostringstream printed;
    {
        // open_memstream collects what print_compare writes to its FILE* in a malloc'd buffer. The
        // buffer and size are only settled once the stream is closed, so fclose must come before
        // reading text, and the buffer is released with free.
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        mppt::compare::print_compare(out, base, scenario, runs, rows);
        std::fclose(out);
        printed << text;
        std::free(text);
    }
    // Printed lines name each plug-in by its file name followed by its status.
    EXPECT_NE(printed.str().find("no_simuser_plugin.so: failed"), std::string::npos) << printed.str();
    EXPECT_NE(printed.str().find("nan_output_plugin.so: diverged"), std::string::npos) << printed.str();
    EXPECT_NE(printed.str().find(runs[1].sha256), std::string::npos);
}

TEST(Compare, TheBestOfARowIsEveryRunEqualToTheBestAsPrintedAndT99CountsLowerAsBetter) {
    // Three runs made up by hand: the second and third tie at the printed precision.
    std::vector<CompareRun> runs(3);
    // With mpp_energy_j at 1.0, the energy is the efficiency. As a percent to three decimals,
    // 99.99991 and 99.99994 both print "100.000", so both count as best although their raw values
    // differ, while 99.000 does not.
    const double eta[] = {0.99, 0.9999991, 0.9999994};
    // NaN stands for a run that never reached 99%. It prints as "never" and is never best; the
    // lowest time, 0.002, wins.
    const double t99[] = {0.002, 0.010, NAN};
    for (std::size_t k = 0; k < 3; ++k) {
        runs[k].name = "p" + std::to_string(k);
        runs[k].outcome.status = RunStatus::ok;
        mppt::metrics::WindowMetrics w;
        w.label = "1";
        w.energy_j = eta[k];
        w.mpp_energy_j = 1.0;
        w.time_to_99_s = t99[k];
        runs[k].outcome.result.windows = {w};
        runs[k].outcome.result.total = w;
    }
    const auto rows = mppt::compare::compare_figures({"made up", {}, {}}, runs);
    // steady_energy_j is left at its default, and with a single window no total row is made.
    ASSERT_EQ(rows.size(), 2u);  // eta and t_99 (no steady part, one window: no total)
    EXPECT_EQ(rows[0].cells[1], "100.000");
    EXPECT_EQ(rows[0].best, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(rows[1].figure, "t_99");
    EXPECT_EQ(rows[1].cells[2], "never");
    EXPECT_EQ(rows[1].best, (std::vector<bool>{true, false, false}));
}

TEST(Compare, TheJsonFileNamesEachPlugInAndTheScenarioAndHoldsEveryFigure) {
    TempDir dir;
    const mppt::bench::RunSettings base = two_levels();
    const std::vector<PluginEntry> entries = {
        mppt::compare::parse_plugin_entry(std::string(MPPT_BASELINES_DIR) + "/perturb_observe.so"),
        mppt::compare::parse_plugin_entry(MPPT_NO_SIMUSER_PLUGIN_PATH),
    };
    const auto runs = mppt::compare::run_compare(base, entries, {2, 3600, false}).runs;
    const mppt::compare::CompareScenario scenario{"levels 1000,400 W/m2, 0.1 s each", {}, {}};
    const auto rows = mppt::compare::compare_figures(scenario, runs);
    const auto file = dir.path() / "c.json";
    mppt::compare::write_compare_json(file, base, scenario, runs, rows);
    // The file holds the scenario's description and host step, one plugins entry per run in entry
    // order (file name, digest, status, windows), and one table entry per row.
    const nlohmann::json j = nlohmann::json::parse(std::ifstream(file));
    EXPECT_EQ(j["scenario"]["description"], scenario.description);
    EXPECT_EQ(j["scenario"]["host_step_s"], base.host_step_s);
    ASSERT_EQ(j["plugins"].size(), 2u);
    EXPECT_EQ(j["plugins"][0]["name"], "perturb_observe.so");
    EXPECT_EQ(j["plugins"][0]["sha256"], runs[0].sha256);
    EXPECT_EQ(j["plugins"][0]["status"], "ok");
    EXPECT_EQ(j["plugins"][0]["windows"].size(), 2u);
    EXPECT_DOUBLE_EQ(j["plugins"][0]["windows"][0]["eta_percent"].get<double>(),
                     100.0 * runs[0].outcome.result.windows[0].efficiency());
    EXPECT_EQ(j["plugins"][1]["status"], "failed");
    // A failed plug-in still gets a non-empty note in the file.
    EXPECT_FALSE(j["plugins"][1]["note"].get<std::string>().empty());
    ASSERT_EQ(j["table"].size(), rows.size());
    // The failed plug-in's value is JSON null, and best lists the winners by name.
    EXPECT_TRUE(j["table"][0]["values"][runs[1].name].is_null());
    EXPECT_EQ(j["table"][0]["best"][0], "perturb_observe.so");
}

}  // namespace

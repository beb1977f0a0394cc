// The sweep's results file as a reader sees it: the percentages of a row
// are the percentages its energies give, and merge takes only the files of
// one sweep, naming the file, the line and the setting that differs when
// they are not. Files made by hand in a scratch folder, no runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/run_identity.hpp"
#include "sweep/results_file.hpp"
#include "sweep/run_list.hpp"
#include "sweep/sweep_merge.hpp"

namespace {

namespace fs = std::filesystem;
using mppt::sweep::SweepAxes;
using mppt::sweep::SweepOutcome;

class ResultsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mppt_results_merge_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "plugin.so") << "stands in for a plug-in: only its hash is taken\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The identity of a run with the bench's default settings, changed by `change`.
    template <class Change>
    mppt::report::RunIdentity identity(Change change) const {
        mppt::bench::RunSettings s;
        s.plugin = dir_ / "plugin.so";
        change(s);
        return mppt::report::identify_run(s, "levels 1000 W/m2, 0.05 s each");
    }
    mppt::report::RunIdentity identity() const {
        return identity([](mppt::bench::RunSettings&) {});
    }

    // Run `number` (1-based) of the grid, with hand-made figures whose
    // percentages are exact in binary: 75 J of 100 J offered, 31.25 J of
    // 50 J in steady state, the worst window at one half.
    SweepOutcome outcome(std::size_t number) const {
        SweepOutcome o;
        o.point = mppt::sweep::grid_of(axes_)[number - 1];
        o.status = mppt::sweep::RunStatus::ok;
        o.worst_window_efficiency = 0.5;
        o.result.total.energy_j = 75.0;
        o.result.total.mpp_energy_j = 100.0;
        o.result.total.steady_energy_j = 31.25;
        o.result.total.steady_mpp_energy_j = 50.0;
        o.result.total.time_to_99_s = 0.03125;
        o.result.host_steps = 5000;
        o.plugin_calls = 5000;
        o.t_reached_s = 0.05;
        return o;
    }

    // A shard's file: the header, then the rows of the given runs.
    fs::path shard(const std::string& name, const mppt::report::RunIdentity& id, std::vector<std::size_t> runs) const {
        std::vector<std::string> rows;
        for (std::size_t k : runs) rows.push_back(mppt::sweep::results_row(outcome(k), id, grid()));
        mppt::sweep::write_results_lines(dir_ / name, rows);
        return dir_ / name;
    }
    std::string grid() const { return mppt::sweep::describe_axes(axes_); }

    // The message merge refuses `files` with.
    static std::string refusal(const std::vector<fs::path>& files) {
        try {
            (void)mppt::sweep::merge_results(files);
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "(merged)";
    }

    fs::path dir_;
    SweepAxes axes_{{1e-5}, {0.05, 0.1}, {1, 3}};  // four runs
};

// Worked by hand: 100 x 75 / 100, 100 x 31.25 / 50, 100 x 0.5 and 1000 x 0.03125.
TEST_F(ResultsFiles, PercentagesAreWrittenAsPercentagesOfTheRowsEnergies) {
    const std::string row = mppt::sweep::results_row(outcome(1), identity(), grid());
    ASSERT_EQ(mppt::sweep::results_header().rfind("host_step_s,step_v,period_ticks,status,eta_pct,eta_ss_pct,"
                                                  "worst_window_eta_pct,",
                                                  0),
              0u);
    EXPECT_EQ(row.rfind("1e-05,0.05,1,ok,75,62.5,50,0,31.25,75,100,31.25,50,", 0), 0u) << row;
}

// A row whose eta_pct is a fraction (0.75 beside 75 J of 100 J) contradicts
// itself: the reader refuses its file at that line instead of letting merge
// copy it on.
TEST_F(ResultsFiles, ARowWhosePercentagesContradictItsEnergiesIsRefused) {
    const fs::path good = shard("good.csv", identity(), {1, 2});
    EXPECT_EQ(mppt::sweep::read_results(good, "merge").rows.size(), 2u);
    struct Case {
        const char* column;
        std::string from, to;
    } cases[] = {
        {"eta_pct", "ok,75,62.5,", "ok,0.75,62.5,"},
        {"eta_ss_pct", "ok,75,62.5,", "ok,75,0.625,"},
    };
    for (const Case& c : cases) {
        std::string row = mppt::sweep::results_row(outcome(2), identity(), grid());
        row.replace(row.find(c.from), c.from.size(), c.to);
        const fs::path bad = dir_ / "bad.csv";
        mppt::sweep::write_results_lines(bad, {mppt::sweep::results_row(outcome(1), identity(), grid()), row});
        try {
            (void)mppt::sweep::read_results(bad, "merge");
            ADD_FAILURE() << "a row with a fraction for " << c.column << " was read";
        } catch (const std::invalid_argument& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(bad.string() + ":3"), std::string::npos) << what;
            EXPECT_NE(what.find(c.column), std::string::npos) << what;
        }
    }
}

// Shards of one grid whose settings differ in one thing each: merge names
// both files with their lines and the setting, with its two values.
TEST_F(ResultsFiles, MergeRefusesShardsRunWithOtherSettingsNamingTheSetting) {
    const fs::path first = shard("shard-1.csv", identity(), {1, 3});
    ASSERT_EQ(mppt::sweep::merge_results({first, shard("shard-2.csv", identity(), {2, 4})}).rows.size(), 4u);
    struct Case {
        const char* what;
        void (*change)(mppt::bench::RunSettings&);
        const char* named;  // the setting as the message must give it
    } cases[] = {
        {"bus voltage", [](mppt::bench::RunSettings& s) { s.boost.bus_voltage_v = 36.0; },
         "stage bus=48 V against bus=36 V"},
        {"voltage sensor", [](mppt::bench::RunSettings& s) { s.sensors.voltage.bits = 10; },
         "voltage sensor bits=0 against bits=10"},
        {"stage model", [](mppt::bench::RunSettings& s) { s.stage_model = mppt::plant::StageModel::switched; },
         "stage model averaged against stage model switched"},
        {"bypass diode", [](mppt::bench::RunSettings& s) { s.module.bypass.ideality = 1.5; }, "n=1 against n=1.5"},
    };
    for (const Case& c : cases) {
        const fs::path other = shard("other.csv", identity(c.change), {2, 4});
        const std::string what = refusal({first, other});
        EXPECT_NE(what.find(first.string() + ":2 and " + other.string() + ":2 are runs of different sweeps"),
                  std::string::npos)
            << c.what << ": " << what;
        EXPECT_NE(what.find(c.named), std::string::npos) << c.what << ": " << what;
        EXPECT_FALSE(fs::exists(dir_ / "merged.csv"));
    }
}

}  // namespace

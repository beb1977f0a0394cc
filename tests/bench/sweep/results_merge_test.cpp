// The sweep's results file as a reader sees it: the percentages of a row
// are the percentages its energies give, and merge takes only the files of
// one sweep, naming the file, the line and the setting that differs when
// they are not. Files made by hand in a scratch folder, no runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/run_identity.hpp"
#include "sweep/results_file.hpp"
#include "sweep/run_list.hpp"
#include "sweep/settings_difference.hpp"
#include "sweep/sweep_merge.hpp"
#include "sweep/vary_keys.hpp"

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

    // A run that drew nothing, down to the sign of zero: 0, never -0.
    SweepOutcome nothing = outcome(1);
    nothing.result.total.energy_j = -0.0;
    nothing.result.total.steady_energy_j = -0.0;
    const std::string empty = mppt::sweep::results_row(nothing, identity(), grid());
    EXPECT_EQ(empty.rfind("1e-05,0.05,1,ok,0,0,50,0,31.25,0,100,0,50,", 0), 0u) << empty;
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

// The other keys of a sweep (--vary) have a column each, between the grid's
// three and the status, named with their unit; their values read back with
// the row, the grid names them, and merge puts such shards together as any.
TEST_F(ResultsFiles, AnotherKeysColumnIsWrittenReadBackAndMerged) {
    const mppt::sweep::VaryKey* cutoff = mppt::sweep::vary_key_named("v-sensor.cutoff");
    ASSERT_NE(cutoff, nullptr);
    axes_.others = {{cutoff, {500, 2000}}};  // eight runs, the cutoff innermost
    const std::vector<mppt::sweep::SweepPoint> points = mppt::sweep::grid_of(axes_);
    ASSERT_EQ(points.size(), 8u);
    EXPECT_EQ(points[1].others.at(0).value, 2000.0);
    EXPECT_EQ(points[2].period_ticks, 3.0);
    EXPECT_EQ(mppt::sweep::describe_axes(axes_),
              "host_step_s=1e-05;step_v=0.05,0.1;period_ticks=1,3;v_sensor_cutoff_hz=500,2000");
    const SweepAxes back = mppt::sweep::parse_axes(mppt::sweep::describe_axes(axes_));
    ASSERT_EQ(back.others.size(), 1u);
    EXPECT_EQ(back.others[0].key, cutoff);
    EXPECT_EQ(back.others[0].values, (std::vector<double>{500, 2000}));

    std::vector<std::string> first, second;
    for (std::size_t k = 1; k <= 8; ++k) {
        (k % 2 ? first : second).push_back(mppt::sweep::results_row(outcome(k), identity(), grid()));
    }
    mppt::sweep::write_results_lines(dir_ / "a.csv", first, axes_.others);
    mppt::sweep::write_results_lines(dir_ / "b.csv", second, axes_.others);
    const auto read = mppt::sweep::read_results(dir_ / "b.csv", "merge");
    ASSERT_EQ(read.others, std::vector<const mppt::sweep::VaryKey*>{cutoff});
    ASSERT_EQ(read.rows.size(), 4u);
    EXPECT_EQ(read.rows[0].outcome.point.others.at(0).value, 2000.0);
    EXPECT_EQ(read.rows[0].outcome.point.step_v, 0.05);
    EXPECT_EQ(read.rows[0].fields[mppt::sweep::column::settings], identity().settings);
    {
        std::ifstream in(dir_ / "a.csv");
        std::string header;
        std::getline(in, header);
        EXPECT_EQ(header.rfind("host_step_s,step_v,period_ticks,v_sensor_cutoff_hz,status,eta_pct,", 0), 0u);
    }
    const mppt::sweep::MergedSweep merged = mppt::sweep::merge_results({dir_ / "a.csv", dir_ / "b.csv"});
    ASSERT_EQ(merged.outcomes.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(merged.outcomes[k].point.others.at(0).value, points[k].others.at(0).value) << k;
    }

    // A field's column number counts the other key's column.
    std::string row = mppt::sweep::results_row(outcome(1), identity(), grid());
    row.replace(row.find(",ok,75,"), 7, ",ok,0.75,");
    mppt::sweep::write_results_lines(dir_ / "bad.csv", {row}, axes_.others);
    try {
        (void)mppt::sweep::read_results(dir_ / "bad.csv", "merge");
        ADD_FAILURE() << "an edited row was read";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("column 6 (eta_pct)"), std::string::npos) << e.what();
    }
}

// Every key of the table sets the setting it names and reads it back; names
// and columns are each one key's.
TEST(VaryKeys, EachKeySetsItsOwnSettingAndNoOther) {
    std::vector<std::string_view> names, columns;
    for (const mppt::sweep::VaryKey& key : mppt::sweep::vary_keys()) {
        mppt::bench::RunSettings s;
        const double before = key.value_in(s);
        const double x = key.whole() ? 7.0 : key.range.contains(before * 0.5 + 0.25) ? before * 0.5 + 0.25 : 0.5;
        key.apply(s, x);
        EXPECT_EQ(key.value_in(s), x) << key.name;
        for (const mppt::sweep::VaryKey& other : mppt::sweep::vary_keys()) {
            if (&other != &key) {
                EXPECT_EQ(other.value_in(s), other.value_in(mppt::bench::RunSettings{}))
                    << key.name << " moved " << other.name;
            }
        }
        EXPECT_EQ(std::count(names.begin(), names.end(), key.name), 0) << key.name;
        EXPECT_EQ(std::count(columns.begin(), columns.end(), key.column), 0) << key.column;
        names.push_back(key.name);
        columns.push_back(key.column);
    }
    mppt::bench::RunSettings s;
    mppt::sweep::vary_key_named("i-sensor.cutoff")->apply(s, 500.0);
    EXPECT_EQ(s.sensors.current.cutoff_hz, 500.0);
    EXPECT_EQ(s.sensors.voltage.cutoff_hz, 0.0);
    EXPECT_EQ(mppt::sweep::vary_key_of_column("v_sensor_rate_hz"), mppt::sweep::vary_key_named("v-sensor.rate"));
    EXPECT_EQ(
        mppt::sweep::value_problem(*mppt::sweep::vary_key_named("v-sensor.bits"), 33.0).rfind("v-sensor.bits: ", 0),
        0u);
    EXPECT_EQ(mppt::sweep::value_problem(*mppt::sweep::vary_key_named("step"), 0.3), "");
}

// Two settings records: each setting that differs, with its unit, the
// first record's value first, in words that suit a file against a sweep as
// well as one file against another.
TEST(SettingsDifference, NamesEachSettingThatDiffersFirstValueFirst) {
    const std::string a = "module voc=32.9 V cells=54; stage L=0.0005 H bus=48 V; settle=0.2 s; stage model averaged";
    const std::string b = "module voc=32.9 V cells=54; stage L=0.002 H bus=48 V; settle=0.01 s; stage model switched";
    EXPECT_EQ(mppt::sweep::settings_difference(a, b),
              "stage L=0.0005 H against L=0.002 H; settle=0.2 s against settle=0.01 s; stage model averaged against "
              "stage model switched");
    EXPECT_EQ(mppt::sweep::settings_difference(a, a), "nothing");
    EXPECT_EQ(mppt::sweep::settings_difference("x=1", "x=1; y=2"), "'x=1' against 'x=1; y=2'");
}

}  // namespace

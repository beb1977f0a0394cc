// The bench's smaller parts: when conditions are updated, level sequences,
// the settling detector, the module option, and files written whole.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "loop/conditions_schedule.hpp"
#include "loop/level_sequence.hpp"
#include "cli/module_option.hpp"
#include "metrics/settling_detector.hpp"
#include "report/output_file.hpp"
#include "report/csv_trace.hpp"
#include "report/gnuplot_plot.hpp"

namespace {

using mppt::pv::Conditions;
using mppt::scenario::Profile;

// Checks the bench's small parts on their own: how a profile becomes held conditions, how a list
// of levels becomes a stepped profile with one window per level, when the settling detector fires,
// how the module option is parsed and written back, and how report files are written. The
// OutputFiles fixture gives each test a fresh directory and counts its entries. An extra entry
// would reveal a leftover temporary file, and a missing one a file that was not kept.
TEST(ConditionsSchedule, ConstantStretchesAreHeldUntilTheProfileChanges) {
    // 1000 W/m2 until 1 s, a step to 500, a ramp to 700 between 2 s and 3 s.
    const Profile profile({{0.0, {1000, 25}}, {1.0, {1000, 25}}, {1.0, {500, 25}}, {2.0, {500, 25}}, {3.0, {700, 35}}},
                          4.0);
    const mppt::bench::ConditionsSchedule schedule(profile, 0.1);
    auto h = schedule.hold_at(0.0);
    EXPECT_EQ(h.conditions, (Conditions{1000, 25}));
    EXPECT_EQ(h.until_s, 1.0);
    h = schedule.hold_at(1.0);  // at the step the later level holds
    EXPECT_EQ(h.conditions, (Conditions{500, 25}));
    EXPECT_EQ(h.until_s, 2.0);
    // On the ramp: held for the interval at the value of its middle.
    h = schedule.hold_at(2.5);
    // With a 0.1 s interval the ramp from 2 s is held in steps of [2.5, 2.6). Each step takes the
    // value at its middle, 2.55, which is 0.55 of the way along the ramp: 500 + 200 * 0.55 = 610
    // W/m2.
    EXPECT_DOUBLE_EQ(h.until_s, 2.6);
    EXPECT_NEAR(h.conditions.irradiance_w_m2, 500 + 200 * 0.55, 1e-9);
    EXPECT_NEAR(h.conditions.cell_temperature_c, 25 + 10 * 0.55, 1e-9);
    // The last hold on a ramp ends at the ramp's end.
    h = schedule.hold_at(2.95);
    // The hold at 2.95 falls in [2.9, 3.0), so its middle is 2.975 and its end is the ramp's end.
    EXPECT_DOUBLE_EQ(h.until_s, 3.0);
    EXPECT_NEAR(h.conditions.irradiance_w_m2, 500 + 200 * 0.975, 1e-9);
    h = schedule.hold_at(3.5);
    EXPECT_EQ(h.conditions, (Conditions{700, 35}));
    // After the last breakpoint nothing changes again, so the hold never ends.
    EXPECT_TRUE(std::isinf(h.until_s));
}

TEST(LevelSequence, OneWindowPerLevelAndStepsBetweenThem) {
    // Three levels of 0.5 s each give a profile of 1.5 s. The second window is [0.5, 1.0) and is
    // labelled "2", so labels count from 1.
    const auto seq = mppt::bench::make_level_sequence({1000, 600, 200}, {25}, 0.5);
    ASSERT_EQ(seq.windows.size(), 3u);
    EXPECT_EQ(seq.windows[1].label, "2");
    EXPECT_EQ(seq.windows[1].begin_s, 0.5);
    EXPECT_EQ(seq.windows[1].end_s, 1.0);
    EXPECT_EQ(seq.profile.duration_s(), 1.5);
    EXPECT_EQ(seq.profile.at(0.49).irradiance_w_m2, 1000);
    EXPECT_EQ(seq.profile.at(0.5).irradiance_w_m2, 600);
    EXPECT_EQ(seq.profile.at(1.2).irradiance_w_m2, 200);
    // With one temperature per level, the second level, from 1.0 s on, takes 50 C. A single
    // temperature applies to every level.
    const auto per_level = mppt::bench::make_level_sequence({1000, 600}, {25, 50}, 1.0);
    EXPECT_EQ(per_level.profile.at(1.5).cell_temperature_c, 50);
}

TEST(LevelSequence, BadListsAreRefused) {
    EXPECT_THROW(mppt::bench::make_level_sequence({}, {25}, 1.0), std::invalid_argument);
    // The temperature list must have either one entry or one per level; two temperatures for three
    // levels is refused.
    EXPECT_THROW(mppt::bench::make_level_sequence({1000, 500, 200}, {25, 30}, 1.0), std::invalid_argument);
    // The level duration must be positive, so zero and negative durations are both refused.
    EXPECT_THROW(mppt::bench::make_level_sequence({1000}, {25}, 0.0), std::invalid_argument);
    EXPECT_THROW(mppt::bench::make_level_sequence({1000}, {25}, -1.0), std::invalid_argument);
}

TEST(SettlingDetector, NeedsAFullSpanAtTheFraction) {
    mppt::metrics::SettlingDetector d(4, 0.99);
    // A single step at the maximum does not make a span.
    EXPECT_FALSE(d.add(1.0, 1.0));
    EXPECT_FALSE(d.add(0.0, 1.0));
    EXPECT_FALSE(d.add(1.0, 1.0));
    EXPECT_FALSE(d.add(1.0, 1.0));  // span full: 3 of 4
    EXPECT_FALSE(d.add(1.0, 1.0));  // the first step leaves, the zero is still in: 3 of 4
    EXPECT_TRUE(d.add(1.0, 1.0));   // 4 of 4
    // With a span of 2, the mean of the last two ratios decides. 0.985 alone is short of 0.99, but
    // (0.985 + 0.996) / 2 = 0.9905 reaches it.
    mppt::metrics::SettlingDetector e(2, 0.99);
    EXPECT_FALSE(e.add(0.985, 1.0));
    EXPECT_TRUE(e.add(0.996, 1.0));  // mean 0.9905
}

TEST(ModuleOption, ParsesAllSevenValues) {
    const auto d = mppt::cli::parse_module("voc=37.1,isc=8.6,vmp=30.2,imp=8.1,alpha_isc=0.004,beta_voc=-0.12,cells=60");
    EXPECT_EQ(d.voc_v, 37.1);
    EXPECT_EQ(d.isc_a, 8.6);
    EXPECT_EQ(d.vmp_v, 30.2);
    EXPECT_EQ(d.imp_a, 8.1);
    EXPECT_EQ(d.alpha_isc_a_per_k, 0.004);
    EXPECT_EQ(d.beta_voc_v_per_k, -0.12);
    EXPECT_EQ(d.cells_in_series, 60);
    // What format_module writes, parse_module reads back.
    const auto again = mppt::cli::parse_module(mppt::cli::format_module(d));
    EXPECT_EQ(again.vmp_v, d.vmp_v);
    EXPECT_EQ(again.cells_in_series, d.cells_in_series);
}

TEST(ModuleOption, BadTextsSayWhatIsWrong) {
    const std::string ok = "voc=37.1,isc=8.6,vmp=30.2,imp=8.1,alpha_isc=0.004,beta_voc=-0.12";
    struct Case {
        std::string text;
        const char* expected;
    } cases[] = {
        {ok + ",cells=60,power=250", "unknown module parameter 'power'"},
        {ok, "'cells' is missing"},
        {ok + ",cells=60,voc=40", "'voc' is given twice"},
        {ok + ",cells=sixty", "not a number"},
        {ok + ",cells=60.5", "whole number"},
        {ok + ",cells", "has no value"},
        {"voc=3x7," + ok.substr(9) + ",cells=60", "not a number"},
    };
    // Every case must throw invalid_argument with text that contains the expected fragment. A text
    // that is accepted counts as a failure, and any other exception type escapes and fails the
    // test.
    for (const Case& c : cases) {
        try {
            mppt::cli::parse_module(c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and the test's name keep the directories of concurrent runs and of
        // different tests apart. remove_all then clears anything left by an earlier run that
        // stopped early.
        dir_ = std::filesystem::temp_directory_path() /
               ("mppt_output_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::size_t entries() const {
        // Counts only the directory's direct entries, not those in subdirectories.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
    }
    static std::vector<mppt::bench::TraceSample> trace() {
        std::vector<mppt::bench::TraceSample> t;
        // Fifty samples of 1 ms each. For k = 0 the sample has v = 20 and i = 8, so p = 160, which
        // the expected first CSV row shows.
        for (int k = 0; k < 50; ++k) {
            const double v = 20.0 + 0.1 * k;
            t.push_back({k * 1e-3, 1000, 25, v, 8.0 - 0.01 * k, v * (8.0 - 0.01 * k), 200, 26.3, v + 0.05, 0.4, -0.05,
                         0.4, 200, 26.3});
        }
        return t;
    }
    std::filesystem::path dir_;
};

TEST_F(OutputFiles, CsvHasAHeaderAndOneRowPerSample) {
    const auto file = dir_ / "trace.csv";
    mppt::report::write_csv_trace(file, trace());
    std::ifstream in(file);
    std::string header, line;
    std::getline(in, header);
    EXPECT_EQ(header,
              "time_s,irradiance_w_m2,temperature_c,v_v,i_a,p_w,p_mpp_w,v_ref_v,u,err_v,duty,v_mpp_v,"
              "p_local_mpp_w,v_local_mpp_v");
    int rows = 0;
    std::string first;
    while (std::getline(in, line)) {
        if (rows == 0) first = line;
        ++rows;
    }
    EXPECT_EQ(rows, 50);
    // Whole numbers are written without a decimal part, such as "0" and "20".
    EXPECT_EQ(first, "0,1000,25,20,8,160,200,20.05,0.4,-0.05,0.4,26.3,200,26.3");
    EXPECT_EQ(entries(), 1u);  // no temporary left beside it
}

TEST_F(OutputFiles, AFileThatCannotBeWrittenLeavesNothing) {
    // Both a missing parent directory and a target that is itself a directory must raise
    // OutputError.
    EXPECT_THROW(mppt::report::write_csv_trace(dir_ / "no_such_dir" / "trace.csv", trace()), mppt::report::OutputError);
    EXPECT_THROW(mppt::report::write_csv_trace(dir_, trace()), mppt::report::OutputError);
    // Zero entries means a failed write leaves no temporary or partial file behind.
    EXPECT_EQ(entries(), 0u);
}

TEST_F(OutputFiles, AnUncommittedFileLeavesTheOldOneAlone) {
    const auto file = dir_ / "kept.csv";
    std::ofstream(file) << "old\n";
    {
        mppt::report::OutputFile f(file);
        // The text goes through the C stream that the OutputFile hands out. Because commit is
        // never called, the destructor must leave the existing file as it was.
        std::fputs("half of something new", f.stream());
    }  // dropped without commit, as when a run fails half way
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "old");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(OutputFiles, PlotsArePngOrSvgByTheirEnding) {
    // A name with a quote and a space: gnuplot never sees it, so it cannot break the script.
    const auto png = dir_ / "it's a plot.PNG";
    const auto svg = dir_ / "plot.svg";
    mppt::report::plot_trace(png, trace(), "title with 'quotes'");
    mppt::report::plot_trace(svg, trace(), "t");
    std::ifstream p(png, std::ios::binary);
    char magic[8] = {};
    p.read(magic, 8);
    // A PNG file starts with a non-text byte followed by "PNG", so bytes 1 to 3 are compared.
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    std::ifstream s(svg);
    std::stringstream text;
    text << s.rdbuf();
    EXPECT_NE(text.str().find("<svg"), std::string::npos);
    EXPECT_EQ(entries(), 2u);
    // An unknown ending and an empty trace are both refused before anything is written, so the
    // count stays at 2.
    EXPECT_THROW(mppt::report::plot_trace(dir_ / "plot.pdf", trace(), "t"), mppt::report::OutputError);
    EXPECT_THROW(mppt::report::plot_trace(dir_ / "empty.png", {}, "t"), mppt::report::OutputError);
    EXPECT_EQ(entries(), 2u);
}

}  // namespace

// The envelope a long run's plot is drawn from: every host step lands in the
// bucket of its time, and each bucket keeps the extremes of what it saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "report/gnuplot_plot.hpp"
#include "report/run_envelope.hpp"

namespace {

mppt::bench::HostStep step(double t, double v, double i, double g) {
    mppt::bench::HostStep s{};
    s.t_s = t;
    s.dt_s = 1e-5;
    s.v = v;
    s.i = i;
    s.p_mpp = 2.0 * g / 10.0;
    s.v_mpp = 26.0;
    s.v_ref = v + 0.5;
    s.conditions = {g, 25.0};
    return s;
}

TEST(Envelope, EachBucketKeepsTheExtremesOfItsSteps) {
    mppt::report::EnvelopeRecorder rec(1.0, 4);  // buckets of 0.25 s
    rec.add(step(0.0, 20.0, 8.0, 1000.0));
    rec.add(step(0.1, 30.0, 2.0, 900.0));
    rec.add(step(0.3, 25.0, 7.0, 500.0));
    rec.add(step(0.99, 26.0, 7.5, 400.0));
    rec.add(step(1.2, 24.0, 7.0, 300.0));  // past the end: the last bucket
    const auto b = rec.buckets();
    ASSERT_EQ(b.size(), 3u);  // the third bucket saw nothing and is left out
    EXPECT_EQ(b[0].t_first_s, 0.0);
    EXPECT_EQ(b[0].t_last_s, 0.1);
    EXPECT_EQ(b[0].v.lo, 20.0);
    EXPECT_EQ(b[0].v.hi, 30.0);
    EXPECT_EQ(b[0].p.lo, 60.0);   // 30 V * 2 A
    EXPECT_EQ(b[0].p.hi, 160.0);  // 20 V * 8 A
    EXPECT_EQ(b[0].irradiance_w_m2.lo, 900.0);
    EXPECT_EQ(b[0].v_ref.hi, 30.5);
    EXPECT_EQ(b[1].t_first_s, 0.3);
    EXPECT_EQ(b[1].p.lo, 175.0);
    EXPECT_EQ(b[1].p.hi, 175.0);
    EXPECT_EQ(b[2].t_first_s, 0.99);
    EXPECT_EQ(b[2].t_last_s, 1.2);
    EXPECT_EQ(b[2].p_mpp.lo, 60.0);
    EXPECT_EQ(b[2].p_mpp.hi, 80.0);
    EXPECT_EQ(b[2].v.lo, 24.0);
}

TEST(Envelope, ARunOfHoursIsPlottedInHours) {
    const auto dir = std::filesystem::temp_directory_path() / ("mppt_envelope_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    mppt::report::EnvelopeRecorder rec(18000.0);
    for (double t = 0.0; t < 18000.0; t += 7.0) rec.add(step(t, 26.0 + (t < 9000 ? 0.1 : -0.1), 7.0, 800.0));
    EXPECT_EQ(rec.buckets().size(), mppt::report::EnvelopeRecorder::kDefaultBuckets);
    mppt::report::plot_run(dir / "long.svg", rec.buckets(), "five hours");
    std::ifstream in(dir / "long.svg");
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove_all(dir);
    EXPECT_NE(text.str().find("time [h]"), std::string::npos);
    EXPECT_NE(text.str().find("</svg>"), std::string::npos);
}

}  // namespace

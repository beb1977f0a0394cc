// The baseline trackers, each run through the bench's closed loop on the
// default module, whose maximum at 1000 W/m2 and 25 degC is its datasheet's
// Vmp x Imp = 26.3 V x 7.61 A = 200.143 W: each must reach the maximum, hold
// it through the level, and find it again after a step down, at host steps
// across the stable band (their regulators scale with the host step).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"
#include "scenario/profile.hpp"

namespace {

struct Case {
    const char* plugin;
    double host_step_s;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.plugin << " at " << 1e6 * c.host_step_s << " us"; }

class Baseline : public ::testing::TestWithParam<Case> {};

TEST_P(Baseline, ReachesAndHoldsTheMaximumAndFindsItAgainAfterAStep) {
    const Case c = GetParam();
    mppt::bench::RunSettings s;
    s.plugin = std::string(MPPT_BASELINES_DIR) + "/" + c.plugin + ".so";
    s.host_step_s = c.host_step_s;
    auto seq = mppt::bench::make_level_sequence({1000.0, 400.0}, {25.0}, 0.3);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.settle_s = 0.1;
    const mppt::bench::RunResult r = mppt::bench::run_closed_loop(s);
    ASSERT_FALSE(r.diverged) << r.divergence;
    ASSERT_EQ(r.windows.size(), 2u);

    const mppt::metrics::WindowMetrics& stc = r.windows[0];
    EXPECT_NEAR(stc.final_mpp.p, 26.3 * 7.61, 1e-6);  // the plant's maximum is the datasheet's
    EXPECT_LT(stc.time_to_99_s, 0.05);
    EXPECT_GT(stc.steady_efficiency(), 0.999);
    EXPECT_NEAR(stc.final_point.p, 26.3 * 7.61, 0.2);  // within 0.1 % at the level's end
    EXPECT_NEAR(stc.final_point.v, 26.3, 0.3);

    const mppt::metrics::WindowMetrics& low = r.windows[1];
    EXPECT_LT(low.time_to_99_s, 0.05);
    EXPECT_GT(low.steady_efficiency(), 0.999);
    EXPECT_NEAR(low.final_point.v, low.final_mpp.v, 0.3);
}

INSTANTIATE_TEST_SUITE_P(EveryBaseline, Baseline,
                         ::testing::Values(Case{"perturb_observe", 1e-5}, Case{"perturb_observe", 5e-5},
                                           Case{"incremental_conductance", 1e-5}, Case{"incremental_conductance", 5e-5},
                                           Case{"global_scan", 1e-5}, Case{"global_scan", 5e-5}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.plugin) +
                                    (info.param.host_step_s < 2e-5 ? "_at_10us" : "_at_50us");
                         });

// With one substring of three at 30 % the curve has two peaks. Worked by hand
// from the datasheet: near 2/3 x Vmp = 17.5 V the shaded substring is bypassed
// and the string carries full current, about 2/3 x 200.1 W = 133 W (the
// global maximum, less the bypass diode's drop); near Vmp the string carries
// the shaded substring's current, about 0.3 x 7.61 A x 28 V = 64 W (local).
// Perturb and observe starts at 80 % of Voc = 26.3 V and climbs the local
// peak (and swings about it: where it is at the end varies); the scan sees
// both and settles on the global one.
TEST(GlobalScan, FindsTheGlobalMaximumOfTwoPeaksWherePerturbAndObserveSitsOnTheLocalOne) {
    mppt::pv::Conditions shaded;
    shaded.shading[2] = 0.3;
    const auto run = [&](const char* plugin) {
        mppt::bench::RunSettings s;
        s.plugin = std::string(MPPT_BASELINES_DIR) + "/" + plugin + ".so";
        s.profile = mppt::scenario::Profile({{0.0, shaded}}, 0.5);
        s.windows = {{"shaded", 0.0, 0.5}};
        s.settle_s = 0.25;
        const mppt::bench::RunResult r = mppt::bench::run_closed_loop(s);
        EXPECT_FALSE(r.diverged) << r.divergence;
        return r.windows.at(0);
    };
    const mppt::metrics::WindowMetrics scan = run("global_scan");
    EXPECT_NEAR(scan.final_mpp.p, 2.0 / 3.0 * 26.3 * 7.61, 0.05 * 133.4);  // the global maximum
    EXPECT_NEAR(scan.final_mpp.v, 2.0 / 3.0 * 26.3, 1.5);
    EXPECT_NEAR(scan.final_point.v, scan.final_mpp.v, 1.0);
    EXPECT_GT(scan.steady_efficiency(), 0.99);

    const mppt::metrics::WindowMetrics po = run("perturb_observe");
    EXPECT_TRUE(po.ended_on_local_maximum());  // on the high-voltage peak's side
    EXPECT_LT(po.final_point.p, 0.6 * po.final_mpp.p);
    EXPECT_LT(po.steady_efficiency(), 0.6);
}

}  // namespace

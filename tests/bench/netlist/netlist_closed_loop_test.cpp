// The controller in closed loop on the shipped netlists. The boost netlist
// is the bench's switched stage as a circuit: in steady state both give the
// same mean power (within 0.05 %) and mean voltage (within 0.5 %), and reach
// 99 % of the maximum in about the same time (within 20 %); start-ups are
// chaotic, so figures are compared, not trajectories. The buck charger
// tracks the maximum as well as its input capacitor allows (above 99 %).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"

namespace {

namespace fs = std::filesystem;
using mppt::bench::RunSettings;

constexpr double kRunS = 0.1;
constexpr double kSettleS = 0.05;

RunSettings level_run(mppt::plant::StageModel model) {
    RunSettings s;
    s.plugin = MPPT_PLUGIN_PATH;
    const auto levels = mppt::bench::make_level_sequence({1000.0}, {25.0}, kRunS);
    s.profile = levels.profile;
    s.windows = levels.windows;
    s.settle_s = kSettleS;
    s.stage_model = model;
    return s;
}

struct Figures {
    double p_mean_w;
    double v_mean_v;
    double t_99_s;
    double eta_ss;
};

Figures run(const RunSettings& s) {
    double v_sum = 0.0, t_sum = 0.0;
    const auto r = mppt::bench::run_closed_loop(s, {}, [&](const mppt::bench::HostStep& step) {
        if (step.t_s < kSettleS) return;
        v_sum += step.v * step.dt_s;
        t_sum += step.dt_s;
    });
    EXPECT_FALSE(r.diverged) << r.divergence;
    return {r.total.steady_p_mean_w(), v_sum / t_sum, r.total.time_to_99_s, r.total.steady_efficiency()};
}

TEST(NetlistClosedLoop, TheBoostNetlistAgreesWithTheSwitchedStage) {
    RunSettings switched = level_run(mppt::plant::StageModel::switched);
    // The netlist's diode drops about 37 mV at these currents (n = 0.05,
    // 1.29 mV per e-fold), its switch 1 mohm.
    switched.boost.diode_drop_v = 0.037;
    switched.boost.switch_resistance_ohm = 1e-3;
    RunSettings netlist = level_run(mppt::plant::StageModel::netlist);
    netlist.netlist.file = fs::path(MPPT_NETLISTS_DIR) / "boost.cir";
    const Figures a = run(switched);
    const Figures b = run(netlist);
    RecordProperty("switched_p_w", std::to_string(a.p_mean_w));
    RecordProperty("netlist_p_w", std::to_string(b.p_mean_w));
    std::printf("switched: P %.3f W, V %.4f V, t_99 %.2f ms; netlist: P %.3f W, V %.4f V, t_99 %.2f ms\n", a.p_mean_w,
                a.v_mean_v, 1e3 * a.t_99_s, b.p_mean_w, b.v_mean_v, 1e3 * b.t_99_s);
    EXPECT_NEAR(b.p_mean_w, a.p_mean_w, 5e-4 * a.p_mean_w);
    EXPECT_NEAR(b.v_mean_v, a.v_mean_v, 5e-3 * a.v_mean_v);
    EXPECT_NEAR(b.t_99_s, a.t_99_s, 0.2 * a.t_99_s);
}

TEST(NetlistClosedLoop, TheBuckChargerTracksTheMaximum) {
    RunSettings s = level_run(mppt::plant::StageModel::netlist);
    s.netlist.file = fs::path(MPPT_NETLISTS_DIR) / "buck_charger.cir";
    const Figures f = run(s);
    std::printf("buck charger: eta_ss %.3f %%, P %.3f W, V %.4f V\n", 100.0 * f.eta_ss, f.p_mean_w, f.v_mean_v);
    EXPECT_GT(f.eta_ss, 0.99);
}

}  // namespace

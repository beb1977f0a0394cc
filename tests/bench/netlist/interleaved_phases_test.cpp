// The interleaved netlist's two phases share the array's current: the same
// inductors, resistances and duty on both, half a period apart, so their
// mean currents must be equal. A phase's duty that differs by 4e-5 (2 ns of
// its 50 us) moves 1 % of the current between the phases (0.04 A of 3.7 A
// through 50 mohm against the 48 V bus), so the switches must turn where
// their carriers cross the duty, not at whatever time point follows.
// Each phase's current passes a 0 V source in its branch (Vph1, Vph2): the
// first is mapped as the run's current, the second reaches the run's
// voltage through a 1 ohm transresistance (Hph2), so that one ngspice run
// (one per process) gives both at every time point. The phases' difference
// decays with L / R = 10 ms from the start, where the first phase switches
// first: measured after 60 ms. Before the switching instants were placed,
// the phases carried 4.04 A and 3.48 A.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "netlist/netlist_stage.hpp"
#include "pv/pv_array.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kDuty = 0.455;
constexpr double kHostStepS = 10e-6;
constexpr double kSettleS = 0.06, kMeasureS = 0.005;

fs::path netlist_with_phase_sources() {
    std::ifstream in(fs::path(MPPT_NETLISTS_DIR) / "interleaved_boost.cir");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    for (const std::string phase : {"1", "2"}) {
        const std::string line = "L" + phase + " pv l" + phase + " 0.5m";
        const std::size_t at = s.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        if (at == std::string::npos) continue;
        s.replace(at, line.size(), "Vph" + phase + " pv p" + phase + " 0\nL" + phase + " p" + phase + " l" + phase + " 0.5m");
    }
    s += "Hph2 ph2 0 Vph2 1\n";
    const fs::path file = fs::path(testing::TempDir()) / "interleaved_phases.cir";
    std::ofstream(file) << s;
    return file;
}

struct Curve final : mppt::circuit::ArrayCurve {
    explicit Curve(const mppt::pv::IvCurve& c) : curve(c) {}
    double current(double v_v, double i_guess) const override { return curve.current(v_v, i_guess); }
    const mppt::pv::IvCurve& curve;
};

TEST(InterleavedNetlist, PhasesShareTheCurrentWithinOnePercent) {
    mppt::netlist::NetlistSettings n;
    n.file = netlist_with_phase_sources();
    n.v_node = "ph2";
    n.i_source = "vph1";
    n.engine = mppt::netlist::NetlistEngine::ngspice;
    const mppt::pv::PvArray array(mppt::pv::default_module(), {});
    const mppt::pv::Conditions sun{1000.0, 25.0};
    const mppt::pv::IvCurve iv = array.curve(sun);
    const Curve curve(iv);
    const double end_s = kSettleS + kMeasureS;
    const auto run = mppt::netlist::make_ngspice_run(n, array, kHostStepS, end_s);
    run->set_conditions(sun);
    // The phases' means by the trapezoidal rule over ngspice's points.
    double first = 0.0, second = 0.0, t = 0.0, i1 = 0.0, i2 = 0.0;
    const long steps = std::lround(end_s / kHostStepS);
    for (long k = 1; k <= steps; ++k) {
        for (const mppt::netlist::CircuitPoint& p : run->run_to(kDuty, k * kHostStepS, {0.0, 0.0, 0.0}, curve)) {
            if (p.t_s > kSettleS) {
                const double from = std::max(t, kSettleS);
                first += 0.5 * (p.t_s - from) * (i1 + p.i);
                second += 0.5 * (p.t_s - from) * (i2 + p.v);
            }
            t = p.t_s, i1 = p.i, i2 = p.v;
        }
    }
    first /= kMeasureS, second /= kMeasureS;
    std::printf("phase currents %.4f A and %.4f A\n", first, second);
    ASSERT_GT(first + second, 4.0);  // the array's 7-8 A, both phases conducting
    EXPECT_NEAR(first, second, 0.01 * 0.5 * (first + second));
}

}  // namespace

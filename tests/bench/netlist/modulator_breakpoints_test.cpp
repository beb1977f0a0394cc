// The instants where a PWM switch turns, from the carrier and the held duty.
// The shipped modulator: the carrier PULSE(-1m 1 TD 49.8u 0.1u PW 50u) on the
// switch's control - side, the (filtered) duty on its + side, vt 0.5 mV and
// vh 0.1 mV. The switch turns off where the rising carrier reaches duty -
// (vt - vh): at duty 0.455, 0.4546 V, that is (0.4546 + 0.001) / 1.001 of
// the 49.8 us rise = 22.666214 us after the period's start; it turns on where
// the carrier jumps back to -1 mV at the period's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "netlist/modulator_breakpoints.hpp"

namespace {

using mppt::circuit::Circuit;
using mppt::circuit::Element;
using mppt::circuit::ElementKind;
using mppt::netlist::ModulatorBreakpoints;

constexpr double kOffAfterStart = 0.4556 / 1.001 * 49.8e-6;  // 22.666214 us

// Nodes: 1 the switch's, 2 the duty, 3 the carrier.
Circuit modulator(double delay_s, bool carrier_on_minus) {
    Circuit c;
    c.node_names = {"0", "sw", "dutyf", "saw"};
    Element s;
    s.kind = ElementKind::vswitch;
    s.name = "s1";
    s.nodes = carrier_on_minus ? std::vector<int>{1, 0, 2, 3} : std::vector<int>{1, 0, 3, 2};
    s.switch_model = {0.5e-3, 0.1e-3, 1e-3, 10e6};
    Element v;
    v.kind = ElementKind::voltage_source;
    v.name = "vsaw";
    v.nodes = {3, 0};
    v.waveform.kind = mppt::circuit::Waveform::Kind::pulse;
    v.waveform.parameters = {-1e-3, 1.0, delay_s, 49.8e-6, 0.1e-6, 1.0, 50e-6};  // pw: the run's length
    c.elements = {s, v};
    return c;
}

std::vector<double> instants(const ModulatorBreakpoints& m, double duty, double t0, double t1) {
    std::vector<double> out;
    m.instants(duty, t0, t1, out);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ModulatorBreakpoints, BracketEachTurnOfTheSwitch) {
    constexpr double e = ModulatorBreakpoints::kBracket_s;
    struct Case {
        const char* what;
        double delay_s, t0, t1;
        std::vector<double> turns;
    };
    for (const Case& c : {Case{"first period and the next's start", 0.0, 0.0, 60e-6, {kOffAfterStart, 50e-6}},
                          Case{"from a host step inside the rise", 0.0, 20e-6, 30e-6, {kOffAfterStart}},
                          Case{"a host step with no turn", 0.0, 30e-6, 40e-6, {}},
                          Case{"the second phase, half a period later", 25e-6, 0.0, 80e-6,
                               {25e-6 + kOffAfterStart, 75e-6}}}) {
        const std::vector<double> got = instants(ModulatorBreakpoints(modulator(c.delay_s, true)), 0.455, c.t0, c.t1);
        ASSERT_EQ(got.size(), 2 * c.turns.size()) << c.what;
        for (std::size_t k = 0; k < c.turns.size(); ++k) {
            EXPECT_NEAR(got[2 * k], c.turns[k] - e, 1e-15) << c.what;
            EXPECT_NEAR(got[2 * k + 1], c.turns[k] + e, 1e-15) << c.what;
        }
    }
}

// Nothing at or before where the simulator already is, nor a rounding error
// from the host step's own point: ngspice stalls on two breakpoints that close.
TEST(ModulatorBreakpoints, NoneInThePastOrOnTheHostStep) {
    constexpr double e = ModulatorBreakpoints::kBracket_s;
    const ModulatorBreakpoints m(modulator(0.0, true));
    std::vector<double> got = instants(m, 0.455, kOffAfterStart - 0.5 * e, 30e-6);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0], kOffAfterStart + e, 1e-15);
    got = instants(m, 0.455, 20e-6, kOffAfterStart + e);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0], kOffAfterStart - e, 1e-15);
}

// With the carrier on the control's + side the control rises with the
// carrier: the switch turns on where it reaches duty + vt + vh = 0.4556 V,
// (0.4556 + 0.001) / 1.001 of the rise, and off at the jump.
TEST(ModulatorBreakpoints, CarrierOnThePlusSideAndNoModulator) {
    const std::vector<double> got = instants(ModulatorBreakpoints(modulator(0.0, false)), 0.455, 0.0, 30e-6);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(0.5 * (got[0] + got[1]), 0.4566 / 1.001 * 49.8e-6, 1e-15);
    Circuit no_switch = modulator(0.0, true);
    no_switch.elements.erase(no_switch.elements.begin());
    EXPECT_TRUE(ModulatorBreakpoints(no_switch).empty());
}

}  // namespace

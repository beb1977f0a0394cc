// The piecewise-linear engine on circuits whose answers are known in closed
// form: a PWM modulator's on-time, a lossless LC's energy, a half-wave
// rectifier's conduction and mean; and the circuits it must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "circuit/diode_fit.hpp"
#include "circuit/pwl_engine.hpp"
#include "circuit_builder.hpp"

namespace mppt::circuit {
namespace {

using testing::CircuitBuilder;
using K = ElementKind;
using W = Waveform::Kind;

struct Change {
    std::string name;
    double t_s;
    bool on;
};

// The shipped modulator: the duty through a 1 ns RC filter against a
// sawtooth carrier that rises from -1 mV to 1 V over 49.8 us and falls in
// 0.1 us; the switch (vt = 0.5 mV, vh = 0.1 mV) closes while the duty is
// above the carrier. The switch's on-time per period follows from the
// carrier's two straight pieces.
TEST(PwlEngine, PwmOnTimeIsExactForKnownDuty) {
    const double period = 50e-6, rise = 49.8e-6, fall = 0.1e-6, low = -1e-3, high = 1.0;
    const double vt = 0.5e-3, vh = 0.1e-3;
    for (double duty : {0.05, 0.3, 0.77}) {
        CircuitBuilder b;
        b.source(K::voltage_source, "vduty", {"duty", "0"}, W::external, {});
        b.add(K::resistor, "rf", {"duty", "dutyf"}, 1e3);
        b.add(K::capacitor, "cf", {"dutyf", "0"}, 1e-12);
        b.source(K::voltage_source, "vsaw", {"saw", "0"}, W::pulse, {low, high, 0.0, rise, fall, 0.0, period});
        b.source(K::voltage_source, "vbus", {"bus", "0"}, W::dc, {10.0});
        b.add(K::resistor, "rload", {"bus", "sw"}, 10.0);
        Element& s = b.add(K::vswitch, "s1", {"sw", "0", "dutyf", "saw"});
        s.switch_model = {vt, vh, 1e-3, 1e7};
        PwlEngine engine(b.circuit());
        std::vector<Change> changes;
        engine.on_change([&](const Element& e, double t, bool on) { changes.push_back({e.name, t, on}); });
        engine.set_external(duty);
        for (int k = 1; k <= 5 * 5; ++k) engine.advance_to(k * 10e-6);  // host steps of 10 us

        // On while duty - carrier > vt + vh: closes on the falling piece,
        // opens on the next rising one (the filter has settled: e^-50000).
        const double slope_up = (high - low) / rise, slope_down = (high - low) / fall;
        const double close_in_period = rise + (high - (duty - vt - vh)) / slope_down;
        const double open_in_period = (duty - (vt - vh) - low) / slope_up;
        const double on_time = period - close_in_period + open_in_period;
        std::vector<double> closes, opens;
        for (const Change& c : changes) (c.on ? closes : opens).push_back(c.t_s);
        ASSERT_GE(closes.size(), 4u) << duty;
        ASSERT_GE(opens.size(), 4u) << duty;
        for (std::size_t k = 1; k + 1 < closes.size(); ++k) {
            const double closed_at = closes[k];
            EXPECT_NEAR(closed_at - (std::round((closed_at - close_in_period) / period) * period + close_in_period), 0.0,
                        1e-9 * period);
            double opened_at = 0.0;
            for (double o : opens) {
                if (o > closed_at) {
                    opened_at = o;
                    break;
                }
            }
            EXPECT_NEAR(opened_at - closed_at, on_time, 1e-9 * period) << "duty " << duty << ", period " << k;
        }
    }
}

// An undamped LC (1 mH, 1 uF, 1 V at the start) stepped 10^6 times at a
// twentieth of its period keeps W = C v^2 / 2 + L i^2 / 2 within 1e-9 of
// its start, and its voltage stays on cos(w t): the steps are exact, so
// only rounding is left.
TEST(PwlEngine, LosslessLcKeepsItsEnergyOverAMillionSteps) {
    const double l = 1e-3, c = 1e-6;
    CircuitBuilder b;
    Element& cap = b.add(K::capacitor, "c1", {"n", "0"}, c);
    cap.has_initial_condition = true;
    cap.initial_condition = 1.0;
    b.source(K::voltage_source, "vsense", {"n", "m"}, W::dc, {0.0});
    b.add(K::inductor, "l1", {"m", "0"}, l);
    const NodeId n = b.node("n");
    PwlEngine engine(b.circuit());
    const double omega = 1.0 / std::sqrt(l * c);
    const double h = 2.0 * std::numbers::pi / omega / 20.0;
    const double energy0 = 0.5 * c * 1.0;
    double worst = 0.0;
    const long steps = 1000000;
    for (long k = 1; k <= steps; ++k) {
        engine.advance_to(static_cast<double>(k) * h);
        if (k % 1000 == 0) {
            const double v = engine.node_voltage(n), i = engine.source_current("vsense");
            worst = std::max(worst, std::abs(0.5 * c * v * v + 0.5 * l * i * i - energy0) / energy0);
        }
    }
    EXPECT_LT(worst, 1e-9);
    // 10^6 steps of a twentieth of a period: 50000 whole periods, back at v = 1.
    EXPECT_NEAR(engine.node_voltage(n), 1.0, 1e-6);
}

// A half-wave rectifier: a triangle of +-10 V and 1 ms into a diode and
// 10 ohm. With the diode's line v = v_on + r_on i, the load carries
// (v_s - v_on) / (10 + r_on) while v_s > v_on and nothing otherwise: it
// starts and stops conducting where the triangle crosses v_on, and its mean
// voltage is the triangle's area above v_on, scaled.
TEST(PwlEngine, HalfWaveRectifierFollowsItsClosedForm) {
    const double amplitude = 10.0, period = 1e-3, r = 10.0;
    CircuitBuilder b;
    b.source(K::voltage_source, "vin", {"in", "0"}, W::pulse,
             {-amplitude, amplitude, 0.0, period / 2, period / 2, 0.0, period});
    Element& d = b.add(K::diode, "d1", {"in", "out"});
    d.diode_model = {"d1n", 1e-14, 1.0, 0.0, 0.0};
    b.add(K::resistor, "rload", {"out", "0"}, r);
    const NodeId out = b.node("out");
    EngineOptions options;
    options.current_scale_a = 2.0;
    PwlEngine engine(b.circuit(), options);
    const DiodeLine line = engine.diode_line("d1");
    std::vector<Change> changes;
    engine.on_change([&](const Element& e, double t, bool on) { changes.push_back({e.name, t, on}); });

    double area = 0.0, t_prev = 2 * period, v_prev = 0.0;
    engine.advance_to(2 * period);
    v_prev = engine.node_voltage(out);
    engine.advance_to(3 * period, [&](double t) {
        const double v = engine.node_voltage(out);
        area += 0.5 * (v + v_prev) * (t - t_prev);  // exact: the output is straight between points
        t_prev = t;
        v_prev = v;
    });
    const double rising = (2 * amplitude) / (period / 2);
    const double t_on = (line.v_on_v + amplitude) / rising, t_off = period - t_on;
    ASSERT_GE(changes.size(), 6u);
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const double in_period = changes[k].t_s - std::floor(changes[k].t_s / period) * period;
        EXPECT_NEAR(in_period, changes[k].on ? t_on : t_off, 1e-9 * period) << k;
    }
    const double height = amplitude - line.v_on_v;
    const double mean = 0.5 * height * (t_off - t_on) / period * r / (r + line.r_on_ohm);
    // The blocking diode's 1e-9 S leaks some 1e-8 of the load's share.
    EXPECT_NEAR(area / period, mean, 1e-7 * mean);
}

// The on-state line against the exponential law it replaces, looked at
// independently on a fine grid: the worst error is the one reported, and
// it is reached at both ends of the range (the Chebyshev line).
TEST(DiodeFit, WorstErrorIsTheReportedOneAndEquioscillates) {
    struct Case {
        DiodeModel model;
        double i_low, i_high;
    };
    const std::vector<Case> cases = {
        {{"fast", 1e-12, 0.05, 0.0, 0.0}, 0.1, 10.0},
        {{"si", 1e-14, 1.0, 0.0, 0.0}, 0.02, 2.0},
        {{"rs", 2.5e-9, 1.8, 0.05, 0.0}, 0.1, 10.0},
    };
    for (const Case& c : cases) {
        const DiodeLine line = fit_diode(c.model, c.i_low, c.i_high);
        const double nvt = c.model.n * 0.025852;
        auto law = [&](double i) { return nvt * std::log(1.0 + i / c.model.is_a) + c.model.rs_ohm * i; };
        double worst = 0.0;
        for (int k = 0; k <= 100000; ++k) {
            const double i = c.i_low + (c.i_high - c.i_low) * k / 100000.0;
            worst = std::max(worst, std::abs(line.v_on_v + line.r_on_ohm * i - law(i)));
        }
        EXPECT_NEAR(worst, line.worst_error_v, 1e-9 * (1.0 + worst)) << c.model.name;
        EXPECT_NEAR(line.v_on_v + line.r_on_ohm * c.i_low - law(c.i_low), line.worst_error_v, 1e-12) << c.model.name;
        EXPECT_NEAR(line.v_on_v + line.r_on_ohm * c.i_high - law(c.i_high), line.worst_error_v, 1e-12) << c.model.name;
    }
}

// Circuits the engine refuses, each with the element and line it names.
TEST(PwlEngine, RefusesCircuitsItCannotSolveNamingTheElement) {
    struct Case {
        const char* what;
        void (*build)(CircuitBuilder&);
        const char* expected;  // a piece of the message
    };
    const std::vector<Case> cases = {
        {"capacitors only", [](CircuitBuilder& b) {
             b.source(K::voltage_source, "v1", {"a", "0"}, W::dc, {1.0});
             b.add(K::resistor, "r1", {"a", "b"}, 1.0);
             b.add(K::capacitor, "c1", {"b", "c"}, 1e-6);
             b.add(K::capacitor, "c2", {"c", "0"}, 1e-6);
         }, "test.cir:3: element c1: node 'c' has no DC path to ground"},
        {"loop of sources and capacitors", [](CircuitBuilder& b) {
             b.source(K::voltage_source, "v1", {"a", "0"}, W::dc, {1.0});
             b.add(K::capacitor, "c1", {"a", "0"}, 1e-6);
         }, "test.cir:2: element c1: closes a loop of voltage sources and capacitors"},
        {"cut set of current sources and inductors", [](CircuitBuilder& b) {
             b.source(K::current_source, "i1", {"0", "a"}, W::dc, {1.0});
             b.add(K::inductor, "l1", {"a", "0"}, 1e-3);
             b.add(K::resistor, "r1", {"a", "b"}, 1.0);
             b.source(K::current_source, "i2", {"b", "0"}, W::dc, {1.0});
         }, "test.cir:1: element i1: node 'a' is reached only through current sources and inductors"},
        {"coupling of 1", [](CircuitBuilder& b) {
             b.add(K::inductor, "l1", {"a", "0"}, 1e-3);
             b.add(K::inductor, "l2", {"b", "0"}, 1e-3);
             b.add(K::resistor, "r1", {"a", "b"}, 1.0);
             Element& k = b.add(K::coupling, "k1", {}, 1.0);
             k.controlling = "l1";
             k.second = "l2";
         }, "test.cir:4: element k1: the coupling coefficient must lie strictly between -1 and 1"},
        {"controlled by no voltage source", [](CircuitBuilder& b) {
             b.add(K::resistor, "r1", {"a", "0"}, 1.0);
             b.add(K::cccs, "f1", {"a", "0"}, 2.0).controlling = "r1";
         }, "test.cir:2: element f1: its controlling current must be a voltage source's"},
        {"negative resistance value", [](CircuitBuilder& b) {
             b.add(K::resistor, "r1", {"a", "0"}, -5.0);
         }, "test.cir:1: element r1: its value must be a positive number"},
    };
    for (const Case& c : cases) {
        CircuitBuilder b;
        c.build(b);
        try {
            PwlEngine engine(b.circuit());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// A diode that the circuit turns off whenever it conducts and on whenever
// it blocks (its own current, fed back through a 1 kohm transresistance,
// pulls its anode down): no state is consistent, and the run says so and
// which diode it is instead of looping.
TEST(PwlEngine, ContradictoryDiodeStatesFailTheRunNamingTheDiode) {
    CircuitBuilder b;
    b.add(K::ccvs, "h1", {"h", "0"}, 1e3).controlling = "vsense";
    b.source(K::voltage_source, "voff", {"p", "h"}, W::dc, {1.0});
    b.source(K::voltage_source, "vsense", {"p", "c"}, W::dc, {0.0});
    b.add(K::diode, "d1", {"c", "0"}).diode_model = {"si", 1e-14, 1.0, 0.0, 0.0};
    PwlEngine engine(b.circuit());
    try {
        engine.advance_to(1e-6);
        ADD_FAILURE() << "a contradictory diode was taken";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("no consistent state of the switches and diodes at t = 0 s"), std::string::npos) << what;
        EXPECT_NE(what.find("test.cir:4: element d1: changed state"), std::string::npos) << what;
    }
}

// A switch whose control stays below its threshold runs to the end and is
// reported as never having switched.
TEST(PwlEngine, SwitchThatNeverCrossesItsThresholdIsReported) {
    CircuitBuilder b;
    b.source(K::voltage_source, "vctrl", {"ctrl", "0"}, W::pulse, {0.0, 0.4, 0.0, 1e-6, 1e-6, 1e-6, 4e-6});
    b.source(K::voltage_source, "v1", {"a", "0"}, W::dc, {5.0});
    b.add(K::resistor, "r1", {"a", "sw"}, 1.0);
    b.add(K::vswitch, "s1", {"sw", "0", "ctrl", "0"}).switch_model = {0.5, 0.0, 1e-3, 1e6};
    PwlEngine engine(b.circuit());
    engine.advance_to(1e-3);
    ASSERT_EQ(engine.unswitched().size(), 1u);
    EXPECT_EQ(engine.unswitched()[0]->name, "s1");
}

}  // namespace
}  // namespace mppt::circuit

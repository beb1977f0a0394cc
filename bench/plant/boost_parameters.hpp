#pragma once

#include <string>

namespace mppt::plant {

// An averaged boost converter drawing from the array (across the input
// capacitor) through the inductor into a DC bus held at a fixed voltage.
// The defaults suit one 200 W-class module (about 26 V, 8 A) on a 48 V bus:
// a 0.5 mH inductor and a 10 uF film capacitor, as a boost stage switching
// at some tens of kHz would have. The capacitor is small on purpose: the
// controller's integral advances once per call, so at a host step of 10 us
// its integral gain is high, and the loop is stable only while the array's
// own damping g/C of the capacitor keeps up with it (see the README).
struct BoostParameters {
    double inductance_h = 0.5e-3;
    double inductor_resistance_ohm = 0.05;
    double capacitance_f = 10.0e-6;
    double bus_voltage_v = 48.0;
    // The modulator's carrier: the switched model switches at this frequency,
    // and the averaged model's discontinuous conduction depends on it.
    double switching_frequency_hz = 20e3;
    // The output diode's forward drop while it conducts, and the switch's
    // on-resistance; both zero for the ideal stage.
    double diode_drop_v = 0.0;
    double switch_resistance_ohm = 0.0;
    // The modulator's limits: the controller's output u is the duty cycle,
    // clamped into [duty_min, duty_max].
    double duty_min = 0.0;
    double duty_max = 1.0;
};

// Empty when the parameters describe a converter that can be simulated;
// otherwise the first refusal, "FIELD: what is wrong; the valid range",
// each parameter checked against its range in plant/boost_ranges.hpp.
std::string check(const BoostParameters& p);

// Empty when the duty-cycle clamps leave a span (the lower below the upper);
// otherwise the problem, for the caller to say where (a field, an option).
std::string duty_limits_problem(double duty_min, double duty_max);

// The duty cycle the modulator applies for the controller output u. The
// controller's error is v - v_ref, so u rises when the array voltage is above
// its reference; a larger duty draws more current and pulls the input
// voltage down, which closes the loop with negative feedback. A u that is not
// a number has no duty; the caller treats it as a diverged controller.
inline double duty_from_output(double u, const BoostParameters& p) noexcept {
    if (u < p.duty_min) return p.duty_min;
    if (u > p.duty_max) return p.duty_max;
    return u;
}

}  // namespace mppt::plant

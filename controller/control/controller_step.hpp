#pragma once

#include "control/controller_state.hpp"
#include "control/regulator.hpp"
#include "control/tick_schedule.hpp"
#include "control/tracker.hpp"

namespace mppt {

struct ControllerInputs {
    double v;       // measured voltage, V
    double i;       // measured current, A
    double step;    // the tracker's move of the reference, V
    double period;  // ticks (1/3000 s) between tracking instants, truncated to a whole number
};

struct ControllerOutputs {
    double u;      // control output, the host's control input (a duty cycle on the bench)
    double err;    // v - v_ref, V
    double v_ref;  // voltage reference, V
};

// One host call over an explicit state: the schedule decides whether the
// tracker moves, the regulator always runs. The plug-in applies this to its
// one library-wide state; tests and the bench can apply it to their own.
inline ControllerOutputs controller_step(ControllerState& s, double t, const ControllerInputs& in) noexcept {
    if (is_tracking_instant(tick_of(t), truncate_to_int32(in.period))) {
        track(s, in.v, in.i, in.step);
    }
    const RegulatorOutput r = regulate(s, in.v, s.v_ref);
    return {r.u, r.err, s.v_ref};
}

}  // namespace mppt

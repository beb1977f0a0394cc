#pragma once

#include "control/controller_state.hpp"
#include "control/regulator.hpp"
#include "control/tick_schedule.hpp"
#include "control/tracker.hpp"

namespace mppt {

struct ControllerInputs {
    double v;
    double i;
    double step;
    double period;
};

struct ControllerOutputs {
    double u;
    double err;
    double v_ref;
};

// One host call over an explicit state: the schedule decides whether the
// tracker moves, the regulator always runs. The plug-in applies this to its
// one library-wide state; tests and the bench can apply it to their own.
inline ControllerOutputs controller_step(ControllerState& s, double t,
                                         const ControllerInputs& in) noexcept {
    if (is_tracking_instant(tick_of(t), truncate_to_int32(in.period))) {
        track(s, in.v, in.i, in.step);
    }
    const RegulatorOutput r = regulate(s, in.v, s.v_ref);
    return {r.u, r.err, s.v_ref};
}

}  // namespace mppt

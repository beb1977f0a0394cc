#pragma once

namespace mppt {

// Everything the controller remembers between calls. It is an aggregate of
// doubles that starts at zero, so an instance with static storage is
// constant-initialised and needs no constructor at load time.
struct ControllerState {
    double v_ref = 0.0;     // voltage reference handed from tracker to regulator, V
    double v_prev = 0.0;    // voltage at the previous tracking update, V
    double i_prev = 0.0;    // current at the previous tracking update, A
    double p_prev = 0.0;    // power at the previous tracking update, W
    double integral = 0.0;  // regulator's accumulated error times its gain (see regulator.hpp)
};

}  // namespace mppt

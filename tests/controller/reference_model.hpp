#pragma once

// A second, independent formulation of the controller's arithmetic, written
// from the behaviour description rather than from the plug-in's code: ticks
// via std::trunc and std::fmod on doubles, moves as a signed count of steps.
// Every product goes through a volatile so it is rounded on its own.
#include <cmath>

namespace mppt::testing {

class ReferenceController {
public:
    struct Out {
        double u, err, v_ref;
    };

    Out call(double t, const double in[4]) {
        const double v = in[0], i = in[1], step = in[2];
        if (on_schedule(t, in[3])) update(v, i, step);
        const double err = v - v_ref_;
        volatile double acc = err * 0.038;
        integral_ = integral_ + acc;
        volatile double from_integral = integral_ * 0.038;
        volatile double from_error = err * 0.038;
        return {from_integral + from_error, err, v_ref_};
    }

private:
    static bool whole_in_int32(double x) { return x >= -2147483648.0 && x <= 2147483647.0; }

    static bool on_schedule(double t, double period_in) {
        const double period = std::trunc(period_in);
        volatile double scaled = t * 3.0;
        const double tick = std::trunc(scaled / 0.001);
        if (!whole_in_int32(period) || !whole_in_int32(tick) || period == 0.0) return false;
        return std::fmod(tick, period) == 0.0;  // exact for whole numbers
    }

    // +1 raise, -1 lower, 0 hold; anything not a number lowers.
    static int direction(double change, double tolerance) {
        if (std::isnan(change)) return -1;
        if (std::fabs(change) <= tolerance) return 0;
        return change > 0.0 ? 1 : -1;
    }

    void update(double v, double i, double step) {
        volatile double p = i * v;
        const double dv = v - v_prev_;
        const int dir = (!std::isnan(dv) && std::fabs(dv) <= 0.0001) ? direction(i - i_prev_, 0.01)
                                                                     : direction((p - p_prev_) / dv, 0.01);
        if (dir > 0) v_ref_ = v_ref_ + step;
        if (dir < 0) v_ref_ = v_ref_ - step;
        v_prev_ = v;
        i_prev_ = i;
        p_prev_ = p;
    }

    double v_ref_ = 0, v_prev_ = 0, i_prev_ = 0, p_prev_ = 0, integral_ = 0;
};

}  // namespace mppt::testing

// A controller for tests only: an integral loop that holds the array voltage at the
// target passed in the reference-step slot (in[2]), with no tracking at all.
// With the target at the true maximum power point the bench must report an
// efficiency of 100 %; anywhere else, the one the I-V curve gives there.
// Integrates in time (by the host step it is given) so that it behaves the
// same at any host step. State per loaded copy, like the real plug-in.
#include "plugin/export.hpp"

namespace {

// Integral only: far from the maximum the array barely damps the stage's LC
// resonance, and a proportional path sampled at a long host step excites it.
constexpr double kIntegral = 5.0;  // duty per volt-second
double g_integral = 0.0;

}  // namespace

extern "C" MPPT_EXPORT void simuser(double /*t*/, double delt, double* in, double* out) {
    const double v = in[0];
    const double target = in[2];
    const double err = v - target;  // same sign as the real controller: v above target raises u
    g_integral += kIntegral * err * delt;
    out[0] = g_integral;
    out[1] = err;
    out[2] = target;
}

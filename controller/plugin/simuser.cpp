#include "plugin/simuser.h"

#include "control/controller_state.hpp"
#include "control/controller_step.hpp"
#include "plugin/export.hpp"

// Results must agree bit for bit on every target, so every operation has to
// round to double. 32-bit x86 evaluates in the x87's 80-bit registers unless
// built with -msse2 -mfpmath=sse (the build does that).
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "double arithmetic is evaluated with excess precision; on 32-bit x86 build with -msse2 -mfpmath=sse"
#endif

namespace {

// One state per loaded copy of the library, zeroed by the loader: constinit
// guarantees there is no constructor to run at load and none to run at unload.
constinit mppt::ControllerState g_state{};

}  // namespace

extern "C" MPPT_EXPORT void simuser(double t, double /*delt*/, double* in, double* out) {
    // All inputs are read before any output is written: hosts may pass one array as both.
    const mppt::ControllerInputs inputs{in[0], in[1], in[2], in[3]};
    const mppt::ControllerOutputs o = mppt::controller_step(g_state, t, inputs);
    out[2] = o.v_ref;
    out[1] = o.err;
    out[0] = o.u;
}

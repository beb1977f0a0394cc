// Controllers whose simuser a host cannot find by that name, the way they
// are first written: compiled with MISNAMED_CAPITALISED, it is exported as
// SimUser; otherwise as a C++ function without extern "C", whose exported
// name the compiler decorates with its argument types.
#include "plugin/export.hpp"

#ifdef MISNAMED_CAPITALISED
extern "C" MPPT_EXPORT void SimUser(double, double, double*, double* out) {
#else
MPPT_EXPORT void simuser(double, double, double*, double* out) {
#endif
    out[0] = 0.5;
    out[1] = 0.0;
    out[2] = 0.0;
}

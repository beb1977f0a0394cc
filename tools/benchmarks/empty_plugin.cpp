// The cheapest possible plug-in: same entry point, no work. Calling it through
// a loaded library's function pointer is the floor no controller can beat.
#include "plugin/export.hpp"

extern "C" MPPT_EXPORT void simuser(double, double, double*, double*) {}

// A controller for tests only that needs a library beside it (found through
// RUNPATH $ORIGIN), as plug-ins shipped with their own dependencies do. It
// loads only from its own directory.
#include "plugin/export.hpp"

extern "C" double origin_helper_duty();

extern "C" MPPT_EXPORT void simuser(double, double, double*, double* out) {
    out[0] = origin_helper_duty();
    out[1] = 0.0;
    out[2] = 0.0;
}

// A controller for tests only whose output stops being a number after a
// while, as the real one does once a voltage that is not a number reaches it.
#include <limits>

#include "plugin/export.hpp"

extern "C" MPPT_EXPORT void simuser(double t, double, double*, double* out) {
    out[0] = t < 0.01 ? 0.5 : std::numeric_limits<double>::quiet_NaN();
    out[1] = 0.0;
    out[2] = 0.0;
}

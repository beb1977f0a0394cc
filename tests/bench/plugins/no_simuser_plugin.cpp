// A shared library that loads but is not a controller: it exports a function
// under another name, so a host must refuse it for the missing simuser.
#include "plugin/export.hpp"

extern "C" MPPT_EXPORT void simulate(double, double, double*, double*) {}

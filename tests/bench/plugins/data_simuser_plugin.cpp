// A library for tests only that exports a data object named simuser: a host
// that called it would jump into these numbers.
#include "plugin/export.hpp"

extern "C" {
MPPT_EXPORT double simuser[4] = {1.0, 2.0, 3.0, 4.0};
}

#pragma once

#include <cstdio>
#include <vector>

#include "sweep/sweep_runner.hpp"

namespace mppt::sweep {

// The runs as a table for a terminal, then the best ok run per host step.
void print_sweep_table(std::FILE* out, const std::vector<SweepOutcome>& outcomes);
void print_best(std::FILE* out, const std::vector<SweepOutcome>& outcomes);

}  // namespace mppt::sweep

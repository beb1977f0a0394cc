#pragma once

#include <cstdio>
#include <filesystem>
#include <vector>

#include "sweep/sweep_runner.hpp"

namespace mppt::sweep {

// One row per run, in grid order, with a header of names and units; written
// whole or not at all. Runs that did not finish well keep their row, with
// their status and the figures up to where they stopped.
void write_sweep_csv(const std::filesystem::path& file, const std::vector<SweepOutcome>& outcomes);

// The runs as a table for a terminal, then the best ok run per host step.
void print_sweep_table(std::FILE* out, const std::vector<SweepOutcome>& outcomes);
void print_best(std::FILE* out, const std::vector<SweepOutcome>& outcomes);

}  // namespace mppt::sweep

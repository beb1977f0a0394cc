#pragma once

// The comparison as a printed table and as a JSON file. Both name every
// plug-in by file name, path and SHA-256, and the scenario and plant it ran on.

#include <cstdio>
#include <filesystem>
#include <vector>

#include "compare/compare_figures.hpp"
#include "loop/run_settings.hpp"

namespace mppt::compare {

// The scenario, the plant, one line per plug-in (settings, status, SHA-256),
// then the figures with the best of each row marked '*', and the notes of
// runs that did not end well.
void print_compare(std::FILE* out, const bench::RunSettings& base, const CompareScenario& scenario,
                   const std::vector<CompareRun>& runs, const std::vector<FigureRow>& rows);

// Everything of the comparison: the scenario and plant, per plug-in its
// identity, settings, status and every figure per window, and the table's
// rows. Percentages as printed (η in %), times in the unit their key names;
// figures that do not exist are null. Written whole or not at all.
void write_compare_json(const std::filesystem::path& file, const bench::RunSettings& base,
                        const CompareScenario& scenario, const std::vector<CompareRun>& runs,
                        const std::vector<FigureRow>& rows);

}  // namespace mppt::compare

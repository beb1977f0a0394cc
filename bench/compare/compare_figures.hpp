#pragma once

// The comparison's table: one row per figure (η and η_ss per window, t_99,
// η per ramp sequence), one column per plug-in, the best in each row marked.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compare/compare_runner.hpp"
#include "scenario/ramp_profile.hpp"

namespace mppt::compare {

// What ran, as the table and the files name it.
struct CompareScenario {
    std::string description;                      // e.g. "levels 1000,400,800 W/m2, 0.5 s each"
    std::optional<scenario::RampTest> ramp_test;  // rows per ramp sequence instead of per window
    std::filesystem::path weather_file;           // the scenario's input file, if it has one
};

struct FigureRow {
    std::string figure;  // eta, eta_ss, t_99
    std::string window;  // "1: 1000 W/m2", "total", "100-500 W/m2", "overall", ...
    std::string unit;    // %, ms
    bool higher_is_better = true;
    std::vector<double> values;      // per run, in the unit; NaN where there is none
    std::vector<std::string> cells;  // per run, as printed: "-" for no figure, "never" for no t_99
    std::vector<bool> best;          // per run: equal to the best of the row as printed
};

// Runs whose figures count: those that ran to the end (ok or no-mpp). A
// diverged run's figures cover only part of the scenario and a failed one has none.
bool has_figures(const CompareRun& run);

std::vector<FigureRow> compare_figures(const CompareScenario& scenario, const std::vector<CompareRun>& runs);

}  // namespace mppt::compare

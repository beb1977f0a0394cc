#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "compare/compare_runner.hpp"

namespace mppt::compare {

// Draws every plug-in's power against the maximum over time with gnuplot, as
// PNG or SVG by the file's ending, in two panels: the power (each run's
// min-max band per bucket, and the maximum), and each run's shortfall per
// bucket, 100 % - eta, on a log scale, where trackers that all look perfect
// on the power axis differ. Runs without figures are left out.
void plot_compare(const std::filesystem::path& file, const std::vector<CompareRun>& runs, const std::string& title);

}  // namespace mppt::compare

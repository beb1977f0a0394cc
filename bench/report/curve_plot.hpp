#pragma once

#include <filesystem>
#include <string>

#include "pv/curve_samples.hpp"

namespace mppt::report {

// Draws the curve with gnuplot, as PNG or SVG by the file's ending: power
// against voltage (left axis) with each maximum marked and labelled, the
// global one apart, and the current against voltage (right axis). Written
// whole or not at all.
void plot_curve(const std::filesystem::path& file, const pv::CurveSamples& curve, const std::string& title);

}  // namespace mppt::report

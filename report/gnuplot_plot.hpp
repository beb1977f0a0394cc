#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bench/run_result.hpp"

namespace mppt::report {

// Draws power against the maximum power and voltage against the reference
// (and the maximum power point's voltage) over time, with gnuplot, as PNG or
// SVG by the file's ending. Written whole or not at all.
void plot_trace(const std::filesystem::path& file, const std::vector<bench::TraceSample>& trace,
                const std::string& title);

// True for the endings plot_trace can draw (.png, .svg, any case).
bool plot_format_known(const std::filesystem::path& file);

}  // namespace mppt::report

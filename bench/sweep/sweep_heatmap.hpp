#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sweep/sweep_runner.hpp"

namespace mppt::sweep {

// A heatmap of η over step × period, one panel per host step, with gnuplot,
// as PNG or SVG by the file's ending. Each cell is labelled with its η; runs
// that diverged, failed or never reached the MPP are grey cells named by
// their status, never coloured as if they had an efficiency. Written whole
// or not at all.
void plot_sweep_heatmap(const std::filesystem::path& file, const std::vector<SweepOutcome>& outcomes,
                        const std::string& title);

}  // namespace mppt::sweep

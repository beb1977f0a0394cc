#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sweep/run_list.hpp"
#include "sweep/sweep_runner.hpp"
#include "sweep/vary_keys.hpp"

namespace mppt::sweep {

// The two keys a heatmap is drawn over.
struct HeatmapAxes {
    const VaryKey* x = nullptr;
    const VaryKey* y = nullptr;
};

// The axes of --heatmap-axes KEY1,KEY2 (empty: step and period when the
// sweep varies both or nothing else, else the first two keys it varies).
// Throws std::invalid_argument naming a key that does not exist, is not
// varied by the sweep, or is given twice.
HeatmapAxes heatmap_axes(const std::string& text, const SweepAxes& axes);

// A heatmap of η over two keys, one panel per host step when the host step is
// not one of them, with gnuplot, as PNG or SVG by the file's ending. A cell
// where the sweep varies other keys too shows the ok run of highest η among
// them. Each cell is labelled with its η; a cell without any ok run is grey,
// named by its status, never coloured as if it had an efficiency. Written
// whole or not at all.
void plot_sweep_heatmap(const std::filesystem::path& file, const std::vector<SweepOutcome>& outcomes,
                        const std::string& title, const HeatmapAxes& axes = {&step_key(), &period_key()});

}  // namespace mppt::sweep

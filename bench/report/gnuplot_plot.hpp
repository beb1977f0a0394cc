#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "loop/run_result.hpp"
#include "report/gnuplot_run.hpp"
#include "report/run_envelope.hpp"

namespace mppt::report {

// Draws a run over time with gnuplot, as PNG or SVG by the file's ending, in
// three panels: irradiance; array power against the maximum power; array
// voltage against the reference and the maximum power point's voltage. Each
// quantity is drawn as the band between its lowest and highest value per
// bucket, so runs of hours stay readable. The time axis is in seconds,
// minutes or hours by the run's length. Written whole or not at all.
void plot_run(const std::filesystem::path& file, const std::vector<EnvelopeBucket>& envelope, const std::string& title);

// The same from a decimated trace (one bucket per sample).
void plot_trace(const std::filesystem::path& file, const std::vector<bench::TraceSample>& trace,
                const std::string& title);

}  // namespace mppt::report

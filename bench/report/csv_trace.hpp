#pragma once

#include <filesystem>
#include <vector>

#include "loop/run_result.hpp"

namespace mppt::report {

// Writes the trace as CSV with a header line of names and units, whole or not at all.
void write_csv_trace(const std::filesystem::path& file, const std::vector<bench::TraceSample>& trace);

}  // namespace mppt::report

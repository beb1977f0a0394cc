#pragma once

// Summaries of runs over a varying profile: the ramp test's efficiency per
// slope, per sequence and overall, and a weather file's efficiency over the file.

#include <cstdio>
#include <string>

#include "loop/run_result.hpp"
#include "loop/run_settings.hpp"
#include "metrics/ramp_efficiency.hpp"
#include "scenario/ramp_profile.hpp"

namespace mppt::report {

// The run's windows must be the test's segments, one each, in order.
metrics::RampEfficiency ramp_efficiency_of(const scenario::RampTest& test, const bench::RunResult& result);

void print_ramp_summary(std::FILE* out, const bench::RunSettings& settings, const scenario::RampTest& test,
                        const bench::RunResult& result);

// One row for the whole measured window of a weather file (or any profile).
void print_profile_summary(std::FILE* out, const bench::RunSettings& settings, const std::string& description,
                           const bench::RunResult& result);

}  // namespace mppt::report

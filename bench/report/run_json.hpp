#pragma once

// A run's settings and figures as JSON, for --json files: the same figures as
// the printed tables, η in percent as printed, every name carrying its unit.
// Figures that do not exist (η without any energy, a time to 99 % never
// reached) are null.

#include <nlohmann/json.hpp>

#include <filesystem>

#include "loop/run_result.hpp"
#include "report/run_identity.hpp"
#include "loop/run_settings.hpp"
#include "scenario/ramp_profile.hpp"

namespace mppt::report {

nlohmann::json number_or_null(double x);
nlohmann::json percent_or_null(double fraction);

// One measurement window (a level, a slope of the ramp test, the whole run).
nlohmann::json window_json(const metrics::WindowMetrics& m);

// Everything the run was set to: module, array, stage, sensors, host step,
// reference step, tracking period, measurement settings.
nlohmann::json settings_json(const bench::RunSettings& s);

// The run's figures: the whole run, each window, the ramp test's η per
// sequence and overall (with `ramp`), and the run's counts.
nlohmann::json result_json(const bench::RunResult& r, const scenario::RampTest* ramp = nullptr);

// The plug-in (path, SHA-256) and the scenario, as every --json file starts.
nlohmann::json identity_json(const RunIdentity& id);

// Writes the document to `path` as an output file (replaced whole, "-" for
// standard output, a FIFO or device written through).
void write_json_file(const std::filesystem::path& path, const nlohmann::json& document);

}  // namespace mppt::report

#pragma once

// A run's settings and figures as JSON, for --json files: the same figures as
// the printed tables, η in percent as printed, every name carrying its unit.
// Figures that do not exist (η without any energy, a time to 99 % never
// reached) are null.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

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

// How a single run ended, as its --json file says it.
struct RunEnding {
    bool failed = false;  // crashed, exited or passed the time limit
    std::string failure;  // how, when failed
    long long plugin_calls = 0;
    double t_s = 0.0;  // simulated time of the last plug-in call (NaN before the first)
};

// The --json document of a single run: its plug-in (path, SHA-256) and
// scenario, its settings with the time limit, its status ("ok", "diverged",
// "failed") and reason, how far the plug-in got, and its figures where it has
// them (`ramp` for a ramp test's per-sequence figures). Reads the plug-in to
// hash it.
nlohmann::json run_document(const bench::RunSettings& settings, const std::string& scenario, double timeout_s,
                            const RunEnding& ending, const bench::RunResult* figures,
                            const scenario::RampTest* ramp = nullptr);

// Writes the document to `path` as an output file (replaced whole, "-" for
// standard output, a FIFO or device written through).
void write_json_file(const std::filesystem::path& path, const nlohmann::json& document);

}  // namespace mppt::report

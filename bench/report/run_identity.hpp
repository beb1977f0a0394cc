#pragma once

// What a run's figures depend on besides its reference step, tracking
// period and host step, recorded with every result (the sweep's CSV rows,
// the JSON file) so that a result says what produced it, and a sweep can be
// resumed only with the settings that made its file.

#include <string>

#include "loop/run_settings.hpp"

namespace mppt::report {

struct RunIdentity {
    std::string plugin_path;
    std::string plugin_sha256;  // of the plug-in file, 64 hex digits
    std::string scenario;       // in words: "levels 1000,400 W/m2, 0.05 s each", "ramp test (quick)", ...
    // Everything else that changes the figures, in one line: the module, the
    // array, the stage, the measurement settings, and a digest of the
    // conditions over time.
    std::string settings;
};

// Reads the plug-in to hash it; throws std::runtime_error if it cannot.
RunIdentity identify_run(const bench::RunSettings& settings, const std::string& scenario);

}  // namespace mppt::report

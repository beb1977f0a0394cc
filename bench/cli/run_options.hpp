#pragma once

// The main command's options: the plug-in, the scenario (levels or a
// profile), the array, the boost stage, the controller's step and period,
// and the run's outputs. The subcommands read them too.

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "cli/module_option.hpp"
#include "cli/stage_options.hpp"
#include "loop/recommended_settings.hpp"
#include "plant/boost_parameters.hpp"
#include "pv/datasheet.hpp"
#include "scenario/weather_table.hpp"

namespace mppt::cli {

// The controller beside an installed bench's program (the Windows zip), else
// the one built with the bench (bench/cli/CMakeLists.txt).
std::string default_plugin();

struct RunOptions {
    std::string plugin = default_plugin();
    std::vector<double> irradiance{1000.0, 400.0, 800.0};
    std::vector<double> temperature{25.0};
    std::string profile;
    // Instead of a weather file, a table in memory (from the Python package),
    // checked as a file is; `profile` then names it in messages.
    std::shared_ptr<const mppt::scenario::WeatherTable> profile_table;
    double level_duration_s = 0.5;
    double host_step_s = mppt::bench::kRecommendedHostStep_s;
    double step_v = mppt::bench::kRecommendedStep_v;
    double period_ticks = mppt::bench::kRecommendedPeriod_ticks;
    double settle_s = 0.2;
    std::string module = mppt::cli::format_module(mppt::pv::default_module());
    std::string module_name;
    int substrings = 3;
    std::string bypass_diode = "is=2e-7,n=1";
    std::vector<double> shading;
    int series = 1;
    int parallel = 1;
    mppt::plant::BoostParameters boost{};
    mppt::cli::StageOptions stage{};
    std::string start = "open-circuit";
    double conditions_interval_s = 1e-3;
    std::string csv;
    std::string plot;
    double sample_s = 1e-4;
    double timeout_s = 3600.0;
    std::string json;
    bool yes = false;
};

// Adds the options to the main command, with their ranges and defaults.
void add_run_options(CLI::App& app, RunOptions& o);

}  // namespace mppt::cli

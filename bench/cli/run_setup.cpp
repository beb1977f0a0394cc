#include "cli/run_setup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "checks/valid_range.hpp"
#include "cli/module_option.hpp"
#include "cli/stage_options.hpp"
#include "loop/level_sequence.hpp"
#include "loop/profile_windows.hpp"
#include "paths/path_text.hpp"
#include "plant/boost_parameters.hpp"
#include "pv/conditions.hpp"
#include "pv/faiman_model.hpp"
#include "pv/module_library.hpp"

namespace mppt::cli {

namespace {

// The thermal model for a weather file with an ambient temperature: scaled
// to the module's NOCT where the module comes from the library, the published
// coefficients otherwise.
void set_thermal_model(const pv::LibraryModule* module, mppt::scenario::WeatherFileOptions& weather) {
    if (module == nullptr) {
        weather.thermal_source = "the published ones, the module having no NOCT";
        return;
    }
    if (!pv::kNoctRange.contains(module->t_noct_c)) {
        weather.thermal_source =
            fmt::format("the published ones, the module's NOCT of {:g} °C not being above 20 °C", module->t_noct_c);
        return;
    }
    weather.thermal = pv::faiman_for_noct(module->t_noct_c);
    weather.thermal_source = fmt::format("scaled to the module's NOCT of {:g} °C", module->t_noct_c);
}

// The scenario: --profile, or the levels of --irradiance, --temperature and --duration.
void set_scenario(const CLI::App& app, const RunOptions& o, const pv::LibraryModule* module, PreparedRun& p) {
    mppt::bench::RunSettings& s = p.settings;
    if (o.profile.empty() && !o.profile_table) {
        mppt::bench::LevelSequence seq =
            mppt::bench::make_level_sequence(o.irradiance, o.temperature, o.level_duration_s);
        s.profile = std::move(seq.profile);
        s.windows = std::move(seq.windows);
        std::string levels;
        for (double g : o.irradiance) levels += fmt::format("{}{:g}", levels.empty() ? "" : ",", g);
        p.description = fmt::format("levels {} W/m2, {:g} s each", levels, o.level_duration_s);
        return;
    }
    if (app.count("--irradiance") > 0 || app.count("--duration") > 0) {
        throw std::invalid_argument("--profile sets the irradiance over time; leave out --irradiance and --duration");
    }
    const bool ramps = o.profile == "ramps" || o.profile == "ramps-quick";
    mppt::scenario::WeatherFileOptions weather;
    if (app.count("--temperature") > 0) {
        if (ramps) throw std::invalid_argument("--temperature: the ramp test runs at its own 25 degC; leave it out");
        if (o.temperature.size() != 1) {
            throw std::invalid_argument(
                "--temperature: give one cell temperature for a weather file without a "
                "temperature column");
        }
        weather.default_cell_temperature_c = o.temperature.front();
    }
    set_thermal_model(module, weather);
    p.named = o.profile_table ? mppt::scenario::profile_from_table(*o.profile_table, o.profile, weather)
                              : mppt::scenario::profile_from_option(o.profile, weather);
    if (app.count("--temperature") > 0 && p.named->temperature_from_file) {
        throw std::invalid_argument(fmt::format(
            "--temperature: the weather file {} gives the temperature over time; leave out --temperature", o.profile));
    }
    s.profile = p.named->profile;
    s.windows = mppt::bench::windows_for(*p.named);
    p.description = p.named->description;
}

// --shading: the same fractions at every instant of the scenario.
void apply_shading(const RunOptions& o, mppt::bench::RunSettings& s) {
    check_shading_count(o);
    std::vector<mppt::scenario::Profile::Breakpoint> points = s.profile.breakpoints();
    for (auto& b : points) std::copy(o.shading.begin(), o.shading.end(), b.conditions.shading.begin());
    s.profile = mppt::scenario::Profile(std::move(points), s.profile.duration_s());
}

}  // namespace

// --shading has at most one fraction per substring along a string.
void check_shading_count(const RunOptions& o) {
    const int shadable = mppt::pv::shadable_substrings(o.series, o.substrings);
    if (o.shading.size() > static_cast<std::size_t>(shadable)) {
        throw std::invalid_argument(
            fmt::format("--shading: {} fractions for a string of {} substring(s) ({} module(s) of {}); give at most {}",
                        o.shading.size(), o.series * o.substrings, o.series, o.substrings, shadable));
    }
}

// The module of --module or --module-name, with its substrings and bypass diodes.
pv::Module module_of(const RunOptions& o) {
    pv::Module module;
    if (!o.module_name.empty()) {
        const pv::LibraryModule& m = pv::ModuleLibrary::shipped().at(o.module_name);
        module = pv::Module(m.datasheet);
        module.parameters = m.parameters;
        module.name = m.name;
    } else {
        module = mppt::cli::parse_module(o.module);
    }
    module.substrings = o.substrings;
    module.bypass = mppt::cli::parse_bypass_diode(o.bypass_diode);
    return module;
}

PreparedRun prepare_run(const CLI::App& app, const RunOptions& o) {
    PreparedRun p;
    mppt::bench::RunSettings& s = p.settings;
    s.plugin = paths::path_of_text(o.plugin);
    s.module = module_of(o);
    // The module before the scenario: a weather file's cell temperature may
    // come from the library module's NOCT.
    const pv::LibraryModule* library_module =
        o.module_name.empty() ? nullptr : &pv::ModuleLibrary::shipped().at(o.module_name);
    set_scenario(app, o, library_module, p);
    const int file_shading = p.named ? p.named->shading_columns : 0;
    if (!o.shading.empty()) {
        if (o.profile == "passing-shadow") {
            throw std::invalid_argument(
                "--shading: the passing-shadow profile sets the shading over time; leave it out");
        }
        if (file_shading > 0) {
            throw std::invalid_argument(fmt::format(
                "--shading: the weather file {} sets the shading over time (columns shading_1 to shading_{}); leave "
                "out --shading, or remove those columns from the file",
                o.profile, file_shading));
        }
        apply_shading(o, s);
        // The scenario's name says it too, so that a sweep's rows and a
        // comparison's header tell shaded runs from the others.
        std::string fractions;
        for (double f : o.shading) fractions += fmt::format("{}{:g}", fractions.empty() ? "" : ",", f);
        p.description += ", shading " + fractions;
    }
    if (file_shading > mppt::pv::shadable_substrings(o.series, o.substrings)) {
        throw std::invalid_argument(fmt::format(
            "{}: the file shades {} substrings (shading_1 to shading_{}), but a string of {} module(s) of {} "
            "substring(s) has {}; give --series or --substrings for a longer string, or remove the columns past "
            "shading_{}",
            o.profile, file_shading, file_shading, o.series, o.substrings, o.series * o.substrings,
            o.series * o.substrings));
    }
    s.layout = {o.series, o.parallel};
    s.boost = o.boost;
    if (std::string why = mppt::plant::duty_limits_problem(o.boost.duty_min, o.boost.duty_max); !why.empty()) {
        throw std::invalid_argument(mppt::checks::at("--duty-min, --duty-max", why));
    }
    mppt::cli::apply_stage_options(app, o.stage, s);
    s.host_step_s = o.host_step_s;
    s.step_v = o.step_v;
    s.period_ticks = o.period_ticks;
    s.settle_s = o.settle_s;
    s.conditions_interval_s = o.conditions_interval_s;
    // The plot draws every host step's extremes; only the CSV trace is decimated.
    s.sample_interval_s = o.csv.empty() ? 0.0 : o.sample_s;
    s.start_at_open_circuit = o.start == "open-circuit";
    return p;
}

}  // namespace mppt::cli

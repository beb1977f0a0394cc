/*
 * Builds the array and the conditions for `curve` from the main command's parsed options, then
 * hands them to the dry run or to the real curve command. The curve command's own checks run
 * first. Then each of --irradiance and --temperature is held to one value, and the shading count
 * is checked before it is copied.
 */
#include "cli/curve_dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cli/dry_run.hpp"
#include "cli/run_setup.hpp"
#include "pv/conditions.hpp"
#include "pv/pv_array.hpp"

namespace mppt::cli {

// `curve`: the array at one irradiance (default 1000 W/m2) and temperature.
int run_curve(const CLI::App& app, const RunOptions& o, const mppt::cli::CurveOptions& curve_options, bool dry_run) {
    mppt::cli::check_curve_command_line(app, curve_options);
    for (const auto& [option, values] :
         {std::pair<const char*, const std::vector<double>*>{"--irradiance", &o.irradiance},
          {"--temperature", &o.temperature}}) {
        // Only an option the user gave is held to one value, so a default list is never refused
        // here; for example, --irradiance 1000,800 has size 2 and is refused.
        if (app.count(option) > 0 && values->size() != 1) {
            throw std::invalid_argument(fmt::format(
                "curve: {}: give one value, the curve is at one instant ({} given); run 'curve' once per level", option,
                values->size()));
        }
    }
    pv::Conditions conditions;
    // Without --irradiance the level is 1000 W/m2, whatever the main command's default list holds;
    // the temperature always takes the first value of its list.
    conditions.irradiance_w_m2 = app.count("--irradiance") > 0 ? o.irradiance.front() : 1000.0;
    conditions.cell_temperature_c = o.temperature.front();
    check_shading_count(o);
    // The count is checked first because the copy writes o.shading's values from the start of
    // conditions.shading.
    std::copy(o.shading.begin(), o.shading.end(), conditions.shading.begin());
    const pv::PvArray array(module_of(o), {o.series, o.parallel});
    if (dry_run) return dry_run_curve(array, conditions, curve_options);
    return mppt::cli::run_curve_command(array, conditions, curve_options);
}

}  // namespace mppt::cli

/*
 * Turns rows of the settings registry into CLI11 options, so a caller passes only a setting's name
 * and where its value goes. Every overload looks up the row with bench::setting(name) and takes
 * the option's name and help from it. Numeric overloads share add_number, which also presets the
 * storage and checks the range, and the text overload adds a membership check for choice rows.
 * After parsing, refuse_settings_of_other_stages walks the whole registry and refuses any option
 * actually given that the chosen stage does not use.
 */
#include "cli/setting_option.hpp"

#include <cmath>
#include <stdexcept>

#include "checks/item_list.hpp"
#include "cli/list_option.hpp"
#include "cli/range_validator.hpp"

namespace mppt::cli {

namespace {

// A NaN default means the row has none: the storage keeps whatever the caller put there, and the
// help shows no default because capture_default_str is skipped.
template <typename T>
CLI::Option* add_number(CLI::App& app, std::string_view name, T& value) {
    const bench::Setting& row = bench::setting(name);
    // The row's default is a double, converted to T; for an int setting a default of 3.0 is stored
    // as 3.
    if (!std::isnan(row.default_number)) value = static_cast<T>(row.default_number);
    // The range check runs on the parsed value, so an out-of-range number is refused by CLI11
    // during parsing rather than later.
    CLI::Option* option = app.add_option(row.option(), value, std::string(row.help))->check(in_range(row.range));
    return std::isnan(row.default_number) ? option : option->capture_default_str();
}

}  // namespace

CLI::Option* add_setting(CLI::App& app, std::string_view name, double& value) { return add_number(app, name, value); }
CLI::Option* add_setting(CLI::App& app, std::string_view name, int& value) { return add_number(app, name, value); }
CLI::Option* add_setting(CLI::App& app, std::string_view name, unsigned long long& value) {
    return add_number(app, name, value);
}

CLI::Option* add_setting(CLI::App& app, std::string_view name, std::string& value) {
    const bench::Setting& row = bench::setting(name);
    CLI::Option* option = app.add_option(row.option(), value, std::string(row.help));
    if (row.type == bench::SettingType::choice) {
        // A choice row's allowed values come from its choices text split by checks::list_items, so
        // the choices in the help and the check cannot drift apart.
        option->check(CLI::IsMember(checks::list_items(std::string(row.choices))));
    }
    // Unlike numbers, the string keeps the caller's default; it is shown in the help only when the
    // row itself has a default text.
    return row.default_text.empty() ? option : option->capture_default_str();
}

CLI::Option* add_setting(CLI::App& app, std::string_view name, std::vector<double>& values) {
    const bench::Setting& row = bench::setting(name);
    return add_number_list(app, row.option(), values, std::string(row.help), row.range);
}

CLI::Option* add_setting(CLI::App& app, std::string_view name, bool& value) {
    const bench::Setting& row = bench::setting(name);
    return app.add_flag(row.option(), value, std::string(row.help));
}

void refuse_settings_of_other_stages(const CLI::App& app, plant::StageModel stage) {
    for (const bench::Setting& row : bench::settings_registry()) {
        // Rows that are not options, or options this app never registered, are skipped before
        // count is asked about them.
        if (!row.is_option() || app.get_option_no_throw(row.option()) == nullptr) continue;
        // Only options actually given count: a default value alone never triggers a refusal.
        if (app.count(row.option()) == 0) continue;
        // The first offending row in registry order throws, so at most one option is named per
        // error.
        if (std::string why = bench::stage_problem(row, stage, row.option()); !why.empty()) {
            throw std::invalid_argument(why);
        }
    }
}

}  // namespace mppt::cli

#pragma once

// Every setting of a run, once: one row each with its name, type, unit,
// default, valid range or choices, help text, name in the JSON settings,
// results column, the stages it applies to and whether a sweep or a search
// may vary it. From these rows come the command line's options and their
// help (cli/run_options), the --vary and --bounds keys (sweep/vary_keys),
// the JSON settings (report/run_json), the Python package's keywords
// (mppt_bench._core.settings()) and the options table of docs/running.md
// (checked against it by tests/bench/cli/documented_tables_test).
//
// A row's name is the option without its dashes (`--host-step` is
// "host-step"), the key of --vary and --bounds, and with '_' for '-' the
// Python keyword. A name with a dot ("v-sensor.cutoff") is a key of a
// KEY=VALUE option (--v-sensor cutoff=...): varied and tuned, not an option
// of its own. Adding a setting is a row here and the code that uses it.

#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "checks/valid_range.hpp"
#include "loop/run_settings.hpp"
#include "plant/stage_model.hpp"

namespace mppt::bench {

enum class SettingType {
    number,       // a real number in `range`
    whole,        // a whole number in `range` (a count, ADC bits, a seed)
    text,         // free text: a path, a name, KEY=VALUE pairs
    choice,       // one of `choices`
    number_list,  // numbers separated by commas, each in `range`
    flag,         // given or not
};
std::string_view type_name(SettingType type);  // "number", "whole", "text", "choice", "number list", "flag"

// The stages a setting applies to, a bit per plant::StageModel.
inline constexpr unsigned kAveragedStage = 1u << static_cast<unsigned>(plant::StageModel::averaged);
inline constexpr unsigned kSwitchedStage = 1u << static_cast<unsigned>(plant::StageModel::switched);
inline constexpr unsigned kNetlistStage = 1u << static_cast<unsigned>(plant::StageModel::netlist);
inline constexpr unsigned kBuiltInStages = kAveragedStage | kSwitchedStage;
inline constexpr unsigned kEveryStage = kBuiltInStages | kNetlistStage;

struct Setting {
    std::string_view name = {};  // "inductance", "v-sensor.cutoff"
    SettingType type = SettingType::number;
    std::string_view unit = {};  // "H"; empty for a count or a pure number
    // The default as the help and the docs show it; empty where there is
    // none (the option is then off, or the default depends on others).
    std::string_view default_text = {};
    // The default of a number, NaN where there is none.
    double default_number = std::numeric_limits<double>::quiet_NaN();
    checks::ValidRange range{};    // numbers and lists
    std::string_view choices = {};      // a choice's values, comma-separated: "averaged,switched,netlist"
    std::string_view help = {};         // the option's help, with its unit in brackets
    std::string_view json = {};         // its name in the JSON settings ("boost.inductance_h"); empty: not there
    std::string_view column = {};       // its results column, with its unit ("inductance_h"); varied ones only
    unsigned stages = kEveryStage;  // the stages it applies to
    bool varied = false;            // --vary and --bounds may vary it
    // How a number goes into a run's settings and back; null for settings
    // that are not one number of RunSettings.
    void (*apply)(RunSettings& settings, double value) = nullptr;
    double (*value_in)(const RunSettings& settings) = nullptr;

    bool whole() const noexcept { return type == SettingType::whole; }
    // An option of its own (--NAME), not a key of a KEY=VALUE option.
    bool is_option() const noexcept { return name.find('.') == std::string_view::npos; }
    std::string option() const { return "--" + std::string(name); }
    bool applies_to(plant::StageModel stage) const noexcept {
        return (stages & (1u << static_cast<unsigned>(stage))) != 0;
    }
};

// Every row, in the order of the main command's help.
std::span<const Setting> settings_registry();

// The row of that name, or nullptr.
const Setting* find_setting(std::string_view name);
// The row of that name; throws std::logic_error for a name that has no row
// (a mistake of the code, found by any test that builds the options).
const Setting& setting(std::string_view name);

// Empty when `setting` applies to `stage`; else the refusal, naming where it
// was given ("--inductance", "--vary inductance"):
// "--inductance: does not apply to the netlist stage: its circuit sets it; leave it out".
std::string stage_problem(const Setting& setting, plant::StageModel stage, std::string_view where);

}  // namespace mppt::bench

#pragma once

// The settings a sweep or a search can vary: the rows of the settings
// registry (loop/settings_registry.hpp) marked varied, each with its key as
// the command line names it (`step`, `v-sensor.cutoff`), its results column
// with its unit, its valid range, and how a value goes into a run's settings.
// `sweep --vary KEY=...`, the shorthands --steps/--periods/--host-steps,
// the results file's columns and `tune`'s bounds all read them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checks/valid_range.hpp"
#include "loop/run_settings.hpp"
#include "loop/settings_registry.hpp"

namespace mppt::sweep {

using VaryKey = bench::Setting;

// Every key, in the order of the main command's options, which puts the
// grid's three first (host step, step, period).
std::span<const VaryKey> vary_keys();

// The key of that name, or nullptr.
const VaryKey* vary_key_named(std::string_view name);
// The key whose results column is `column`, or nullptr.
const VaryKey* vary_key_of_column(std::string_view column);

// The grid's own three keys.
const VaryKey& host_step_key();
const VaryKey& step_key();
const VaryKey& period_key();

// Empty when `value` is valid for `key`; else the refusal, naming the key:
// "v-sensor.cutoff: anti-alias filter cutoff -5 Hz is out of range: ...".
std::string value_problem(const VaryKey& key, double value);

// "unknown key 'v-sensor.cutof'; the keys are: host-step, step, ..." for a
// refusal of a name that is not in the table.
std::string unknown_key(std::string_view name);

// "v-sensor.cutoff=500 Hz": a key's value with its unit, for reports.
std::string describe_value(const VaryKey& key, double value);

}  // namespace mppt::sweep

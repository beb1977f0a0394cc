#pragma once

// A command-line validator for a quantity with a valid range, so that an
// option refuses exactly what the model, the run settings and the weather
// files refuse, in the same words: CLI11 prefixes the option's name, giving
//   --temperature: cell temperature 300 °C is out of range: it must be from -100 to 200 °C; ...

#include <CLI/CLI.hpp>

#include "checks/valid_range.hpp"

namespace mppt::cli {

CLI::Validator in_range(const checks::ValidRange& range);

}  // namespace mppt::cli

#pragma once

// Options that take a comma-separated list of numbers (--irradiance 1000,800,
// sweep --steps 0.02,0.05), each split by checks::list_items (an empty item
// is refused by its position, never dropped) and each item checked against
// the quantity's valid range, in the same words as a single value:
//   --irradiance: item 2 of '1000,,800' is empty; remove the extra comma or give a value
// A list may also be given as several arguments (--irradiance 1000 800).

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "checks/valid_range.hpp"

namespace mppt::cli {

enum class Repeats {
    allowed,  // levels may come back (1000,200,1000)
    refused,  // a grid axis: the same value twice would run the same point twice
};

CLI::Option* add_number_list(CLI::App& app, const std::string& name, std::vector<double>& values,
                             const std::string& help, const checks::ValidRange& range,
                             Repeats repeats = Repeats::allowed);

// The numbers of one list as the option reads them; throws
// std::invalid_argument with the refusal (without the option's name).
std::vector<double> parse_number_list(const std::vector<std::string>& arguments, const checks::ValidRange& range,
                                      Repeats repeats);

}  // namespace mppt::cli

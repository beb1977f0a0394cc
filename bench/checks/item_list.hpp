#pragma once

// Comma-separated lists, the one way every list the bench reads is split:
// option values (--irradiance 1000,800), sweep grids (--steps 0.02,0.05) and
// KEY=VALUE lists (--module voc=...,isc=...). An empty item (",," or a comma
// at either end) is refused naming its position, never dropped: dropping it
// would shift every later item onto the wrong level or substring.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mppt::checks {

// The items of `text` as written. Throws std::invalid_argument
// "item 2 of '1000,,800' is empty; remove the extra comma or give a value"
// for an empty item (also for an empty `text`).
std::vector<std::string> list_items(std::string_view text);

// Where a value first comes back in a list meant to hold each value once
// (a sweep grid): the positions (from 0) of its first and second use.
struct Repeat {
    std::size_t first = 0;
    std::size_t second = 0;
};
std::optional<Repeat> first_repeat(const std::vector<double>& values);

// "0.05 is given twice (items 1 and 2); give each value once", or empty when
// every value differs. `as_written` holds the items as the user wrote them,
// shown instead of the numbers when given.
std::string repeat_problem(const std::vector<double>& values, const std::vector<std::string>& as_written = {});

}  // namespace mppt::checks

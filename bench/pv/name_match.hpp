#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mppt::pv {

// ASCII letters in lower case; other bytes (UTF-8 included) as they are.
std::string lower_ascii(std::string_view text);

// Levenshtein distance (insertions, deletions, substitutions, each 1)
// between two strings, compared byte by byte; gives up and returns
// `limit` + 1 as soon as the distance must exceed `limit`.
std::size_t edit_distance(std::string_view a, std::string_view b, std::size_t limit);

}  // namespace mppt::pv

#pragma once

// A run's power buckets as text, for the trip from the run's child process
// to the parent that draws the plot. Numbers travel as hexadecimal floats, so
// they arrive exactly.

#include <string>
#include <string_view>
#include <vector>

#include "compare/power_envelope.hpp"

namespace mppt::compare {

std::string encode_power(const std::vector<PowerBucket>& buckets);
// Throws std::runtime_error for text that encode_power did not make.
std::vector<PowerBucket> decode_power(std::string_view text);

}  // namespace mppt::compare

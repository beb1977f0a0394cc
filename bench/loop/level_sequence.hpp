#pragma once

#include <vector>

#include "loop/run_settings.hpp"

namespace mppt::bench {

struct LevelSequence {
    scenario::Profile profile;
    std::vector<Window> windows;  // one per level, labelled 1, 2, ...
};

// Constant conditions held for level_duration_s each, one after the other,
// with a step between levels. temperatures_c holds one value for every level
// or one per level. Throws std::invalid_argument for an empty list, a count
// mismatch or a duration that is not positive.
LevelSequence make_level_sequence(const std::vector<double>& irradiances_w_m2,
                                  const std::vector<double>& temperatures_c, double level_duration_s);

}  // namespace mppt::bench

#pragma once

namespace mppt::pv {

// Identical modules wired as strings_in_parallel strings of modules_in_series.
struct ArrayLayout {
    int modules_in_series = 1;
    int strings_in_parallel = 1;
};

}  // namespace mppt::pv

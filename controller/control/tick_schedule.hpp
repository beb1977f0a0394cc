#pragma once

#include <cstdint>

namespace mppt {

// A value that has no 32-bit signed truncation (NaN, infinite, out of range)
// gets this flag instead of a number, so no conversion is ever undefined.
struct Tick {
    std::int32_t value;
    bool defined;
};

// Truncates toward zero into the 32-bit signed range. Values in (-2^31-1, 2^31)
// truncate into range; everything else, NaN included, is undefined.
inline Tick truncate_to_int32(double x) noexcept {
    if (x > -2147483649.0 && x < 2147483648.0) return {static_cast<std::int32_t>(x), true};
    return {0, false};
}

// One tick is 1/3000 s. The product and the quotient are two roundings on
// purpose: folding them into t * 3000.0 moves some instants to another tick
// (t = 0.3 is tick 899 here, 900 folded).
// t in s.
inline Tick tick_of(double t) noexcept {
    const double scaled = (t * 3.0) / 0.001;
    return truncate_to_int32(scaled);
}

// A tracking instant is a call whose tick is a multiple of the period.
// A period of zero, or a period or tick with no 32-bit value, has no schedule:
// such calls are not tracking instants. A period of -1 divides everything and
// is answered without the division, whose INT32_MIN % -1 case would trap.
inline bool is_tracking_instant(Tick tick, Tick period) noexcept {
    if (!tick.defined || !period.defined || period.value == 0) return false;
    if (period.value == -1) return true;
    return tick.value % period.value == 0;
}

}  // namespace mppt

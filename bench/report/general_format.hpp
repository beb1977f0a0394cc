#pragma once

// printf's "%.{precision}g" for the trace, several times faster than
// snprintf or std::to_chars with a precision (which work out the exact
// decimal expansion every time): the value is scaled by an exact power of
// ten to `precision` digits before the point in one correctly rounded
// operation and rounded to a whole number; that rounds as the exact value
// does unless the scaled value lies within 1e-6 of a tie. Those few, values
// whose scale needs a power of ten beyond 1e22, infinities and NaNs take
// std::to_chars with the precision. The text is byte for byte printf's.

namespace mppt::report {

// Writes x at `at` (at least 32 chars of room) and returns the end.
char* format_general(char* at, double x, int precision) noexcept;

}  // namespace mppt::report

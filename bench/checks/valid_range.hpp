#pragma once

// The valid range of one quantity, defined once and used by every place that
// checks it: the command line, the run settings, the weather-file reader and
// the model itself. A refusal always has the same shape,
//
//   WHERE: QUANTITY VALUE UNIT is out of range: it must be RANGE[; ADVICE]
//
// where WHERE is an option name (--temperature), FILE:LINE (with the column)
// or a setting's name, so that one message says what was wrong, where, what
// the valid range is in its unit, and what to do.
//
// One way to report: a check returns the refusal as text, empty when the
// value is fine (ValidRange::problem, plant::check, bench::check), and the
// caller that knows where the value came from prefixes it with at(). Only the
// boundary that must stop throws: std::invalid_argument with that text, or
// scenario::WeatherFileError for a file; a CLI11 validator returns it.

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace mppt::checks {

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

struct ValidRange {
    std::string_view quantity = {};  // in words, e.g. "cell temperature"
    std::string_view unit = {};      // e.g. "°C"; empty for a pure number or a count
    double lowest = -kUnbounded;
    double highest = kUnbounded;
    bool lowest_included = true;   // false: only values above `lowest`
    bool highest_included = true;  // false: only values below `highest`
    // What to do beyond giving a value in the range, or why the range ends
    // where it does; empty when the range says it all.
    std::string_view advice = {};

    // Finite and inside the bounds. NaN and infinities are never valid.
    bool contains(double x) const noexcept {
        if (!std::isfinite(x)) return false;
        if (lowest_included ? x < lowest : x <= lowest) return false;
        if (highest_included ? x > highest : x >= highest) return false;
        return true;
    }

    // The range in words with its unit: "from -100 to 200 °C", "more than
    // 0 s", "0 W/m2 or more", "any finite number of V".
    std::string describe() const;

    // Empty when `x` is valid; otherwise "QUANTITY VALUE UNIT is out of
    // range: it must be RANGE[; ADVICE]". `as_written` is the value as the
    // user wrote it (a field of a file, an argument), shown instead of `x`.
    std::string problem(double x, std::string_view as_written = {}) const;

    // The same for a value still as text: empty when `text` reads whole as
    // a number in the range (then stored in `value`); otherwise the refusal,
    // saying when the text is no number at all or one a double cannot hold.
    std::string problem_of_text(std::string_view text, double& value) const;
};

// A number read whole from text ("0.05", "+0.5", "1e-5", "inf"): the value,
// or in `why` what keeps it from being one: "is not a number", "underflows
// (it is too close to 0 for a double)", "overflows (it is too large for a double)".
struct ReadNumber {
    double value = 0.0;
    std::string why;  // empty when `value` was read
};
ReadNumber read_number(std::string_view text);

// "WHERE: PROBLEM", the one way a refusal names where it happened; empty
// when `problem` is empty.
std::string at(std::string_view where, const std::string& problem);

// The shortest text that reads back as `x` ("0.1", "1e-05", "-273.15").
std::string number_text(double x);

}  // namespace mppt::checks

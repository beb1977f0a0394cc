/*
 * Reads a SPICE number in two steps: std::from_chars takes the leading decimal, then the letters
 * after it are matched against the scale factors. A scale is applied by parsing the digits again
 * with an "e" exponent appended, so the result rounds exactly as the written literal would. Only
 * when the digits already carry an exponent is the scale applied by multiplication instead.
 */
#include "circuit/spice_number.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace mppt::circuit {

std::optional<double> spice_number(std::string_view text) {
    // std::from_chars does not accept a leading '+', so it is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double x = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    // Text that does not start with a number, and a value out of range such as "1e999", both give
    // nothing.
    if (ec != std::errc() || !std::isfinite(x)) return std::nullopt;
    std::string suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (suffix.empty()) return x;
    if (!std::isalpha(static_cast<unsigned char>(suffix[0]))) return std::nullopt;
    // The scale as a power of ten written after the digits, so that "49.8u"
    // is the double nearest 49.8e-6, as that literal would be.
    int exponent = 0;
    // "meg" and "mil" are tested before the single letter 'm', so "1meg" is 1e6 and not 1e-3
    // followed by the unit "eg".
    if (suffix.rfind("meg", 0) == 0) exponent = 6;
    else if (suffix.rfind("mil", 0) == 0) return x * 25.4e-6;
    else {
        switch (suffix[0]) {
            case 'f':
                exponent = -15;
                break;
            case 'p':
                exponent = -12;
                break;
            case 'n':
                exponent = -9;
                break;
            case 'u':
                exponent = -6;
                break;
            case 'm':
                exponent = -3;
                break;
            case 'k':
                exponent = 3;
                break;
            case 'g':
                exponent = 9;
                break;
            case 't':
                exponent = 12;
                break;
            default:
                return x;  // a unit without scale ("2s")
        }
    }
    const std::string_view digits(text.data(), static_cast<std::size_t>(end - text.data()));
    // For example, "49.8u" becomes the text "49.8e-6". With an existing exponent such as "2e3k",
    // the value is multiplied by 10^3 instead and may differ from the literal by rounding.
    if (digits.find_first_of("eE") == std::string_view::npos) {
        const std::string scaled = std::string(digits) + "e" + std::to_string(exponent);
        double y = 0.0;
        const auto [scaled_end, scaled_ec] = std::from_chars(scaled.data(), scaled.data() + scaled.size(), y);
        if (scaled_ec == std::errc() && scaled_end == scaled.data() + scaled.size()) return y;
    }
    return x * std::pow(10.0, exponent);
}

}  // namespace mppt::circuit

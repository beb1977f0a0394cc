#include "cli/range_validator.hpp"

#include <cmath>
#include <exception>
#include <string>

namespace mppt::cli {

CLI::Validator in_range(const checks::ValidRange& range) {
    // The range is a constant of its library (a ValidRange of string_views
    // into literals), so copying it into the validator keeps nothing dangling.
    return CLI::Validator(
        [range](std::string& text) -> std::string {
            double x = 0.0;
            std::size_t used = 0;
            try {
                x = std::stod(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != text.size() || std::isnan(x)) {
                return std::string(range.quantity) + " '" + text + "' is not a number: it must be " + range.describe();
            }
            return range.problem(x, text);
        },
        range.describe());
}

}  // namespace mppt::cli

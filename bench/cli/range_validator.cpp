#include "cli/range_validator.hpp"

#include <string>

namespace mppt::cli {

CLI::Validator in_range(const checks::ValidRange& range) {
    // The range is a constant of its library (a ValidRange of string_views
    // into literals), so copying it into the validator keeps nothing dangling.
    return CLI::Validator(
        [range](std::string& text) -> std::string {
            double x = 0.0;
            return range.problem_of_text(text, x);
        },
        range.describe());
}

}  // namespace mppt::cli

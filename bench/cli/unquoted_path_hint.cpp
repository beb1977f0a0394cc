/*
 * Looks for the first unexpected argument that comes right after an option and its value, and
 * returns a message quoting that value joined with it and the unexpected non-option arguments that
 * follow; empty when no argument fits.
 */
#include "cli/unquoted_path_hint.hpp"

#include <algorithm>

namespace mppt::cli {

std::string unquoted_path_hint(const std::vector<std::string>& arguments, const std::vector<std::string>& unexpected) {
    const auto is_unexpected = [&](const std::string& a) {
        return std::find(unexpected.begin(), unexpected.end(), a) != unexpected.end();
    };
    // arguments[0] is the program; a value follows its option at index 2 or later.
    for (std::size_t k = 3; k < arguments.size(); ++k) {
        const std::string& value = arguments[k - 1];
        const std::string& option = arguments[k - 2];
        if (!is_unexpected(arguments[k]) || value.starts_with("-") || !option.starts_with("-")) continue;
        std::string meant = value;
        // For {prog, --plugin, C:\My, Plugins\x.dll} with Plugins\x.dll unexpected, k is 3 and
        // meant becomes "C:\My Plugins\x.dll".
        for (std::size_t j = k; j < arguments.size() && is_unexpected(arguments[j]) && !arguments[j].starts_with("-");
             ++j) {
            meant += " " + arguments[j];
        }
        return "'" + meant + "' reached the program as separate arguments; a path with a space must be in quotes: " +
               option + " \"" + meant + "\"";
    }
    return {};
}

}  // namespace mppt::cli

/*
 * Builds the validator for a file that must exist. It looks the name up through
 * paths::path_of_text, and an empty returned string means the name is accepted.
 */
#include "cli/existing_file.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "paths/path_text.hpp"

namespace mppt::cli {

CLI::Validator existing_file() {
    return CLI::Validator(
        [](std::string& text) {
            std::error_code ec;
            const std::filesystem::file_status status = std::filesystem::status(paths::path_of_text(text), ec);
            // A failed status call counts as a missing file, so a name that cannot be reached is
            // refused in the same words.
            if (ec || !std::filesystem::exists(status)) return "File does not exist: " + text;
            if (std::filesystem::is_directory(status)) return "File is actually a directory: " + text;
            return std::string();
        },
        "FILE");
}

}  // namespace mppt::cli

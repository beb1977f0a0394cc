/*
 * Finds a file by a path relative to the folder the program is installed in, which is the folder
 * set with set_installed_folder or else the program's own folder.
 */
#include "platform/this_process.hpp"

namespace mppt::platform {

namespace {

std::filesystem::path& installed_folder() {
    static std::filesystem::path folder;
    return folder;
}

}  // namespace

void set_installed_folder(const std::filesystem::path& folder) { installed_folder() = folder; }

std::filesystem::path installed_file(const std::filesystem::path& relative) {
    std::filesystem::path folder = installed_folder();
    // An empty folder means none was set; if the program's path is unknown too, the result is
    // empty.
    if (folder.empty()) {
        const std::filesystem::path program = program_path();
        if (program.empty()) return {};
        folder = program.parent_path();
    }
    const std::filesystem::path file = folder / relative;
    std::error_code ec;
    // A missing file, a directory or a failed check all give an empty path instead of throwing.
    return std::filesystem::is_regular_file(file, ec) ? file : std::filesystem::path();
}

}  // namespace mppt::platform

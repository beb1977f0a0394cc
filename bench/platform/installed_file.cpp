#include "platform/this_process.hpp"

namespace mppt::platform {

std::filesystem::path installed_file(const std::filesystem::path& relative) {
    const std::filesystem::path program = program_path();
    if (program.empty()) return {};
    std::filesystem::path file = program.parent_path() / relative;
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) ? file : std::filesystem::path();
}

}  // namespace mppt::platform

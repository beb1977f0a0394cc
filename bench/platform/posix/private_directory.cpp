/*
 * mkdtemp replaces the six X's with random characters and creates the folder with mode 0700,
 * failing rather than reusing an existing name.
 */
#include "platform/private_directory.hpp"

#include <stdlib.h>

#include <cerrno>

namespace mppt::platform {

std::filesystem::path make_private_directory(const std::filesystem::path& base, const std::string& prefix) {
    std::string templ = (base / (prefix + "XXXXXX")).string();
    if (mkdtemp(templ.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    return templ;
}

}  // namespace mppt::platform

/*
 * Reports the running program's path, process id and host name, returning an empty value when the
 * path or the name cannot be read.
 */
#include "platform/this_process.hpp"

#include <unistd.h>

namespace mppt::platform {

std::filesystem::path program_path() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

long process_id() noexcept { return static_cast<long>(::getpid()); }

std::string host_name() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

}  // namespace mppt::platform

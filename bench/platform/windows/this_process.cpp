#include "platform/this_process.hpp"

#include <windows.h>

#include "system_error_text.hpp"

namespace mppt::platform {

long process_id() noexcept { return static_cast<long>(GetCurrentProcessId()); }

std::string host_name() {
    wchar_t host[256] = {};
    DWORD length = 256;
    if (GetComputerNameExW(ComputerNameDnsHostname, host, &length) == 0) return {};
    return utf8_of(host, static_cast<int>(length));
}

}  // namespace mppt::platform

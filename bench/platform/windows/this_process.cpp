#include "platform/this_process.hpp"

#include <windows.h>

#include "system_error_text.hpp"

namespace mppt::platform {

std::filesystem::path program_path() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return path;
}

long process_id() noexcept { return static_cast<long>(GetCurrentProcessId()); }

std::string host_name() {
    wchar_t host[256] = {};
    DWORD length = 256;
    if (GetComputerNameExW(ComputerNameDnsHostname, host, &length) == 0) return {};
    return utf8_of(host, static_cast<int>(length));
}

}  // namespace mppt::platform

#include "platform/terminal.hpp"

#include <io.h>
#include <windows.h>

namespace mppt::platform {

bool is_terminal(std::FILE* stream) noexcept {
    // _isatty is true for NUL too (a character device); only a console has a mode.
    if (stream == nullptr) return false;
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    DWORD mode = 0;
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

}  // namespace mppt::platform

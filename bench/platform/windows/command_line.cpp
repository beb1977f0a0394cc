#include "platform/command_line.hpp"

// windows.h first: shellapi.h needs its types.
#include <windows.h>

#include <shellapi.h>

#include "system_error_text.hpp"

namespace mppt::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};  // the narrow ones are better than none
    std::vector<std::string> arguments;
    for (int k = 0; k < count; ++k) arguments.push_back(utf8_of(wide[k]));
    LocalFree(wide);
    return arguments;
}

}  // namespace mppt::platform

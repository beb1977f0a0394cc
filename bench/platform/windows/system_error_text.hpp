#pragma once

#include <windows.h>

#include <string>

namespace mppt::platform {

// The system's text for a Windows error code, in UTF-8, with the code:
// "The specified module could not be found (error 126)".
std::string system_error_text(DWORD code);

// UTF-16 (the system's strings) to UTF-8 (the bench's strings).
std::string utf8_of(const wchar_t* text, int length = -1);

}  // namespace mppt::platform

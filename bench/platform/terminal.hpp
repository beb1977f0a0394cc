#pragma once

#include <cstdio>

namespace mppt::platform {

// Whether `stream` writes to an interactive terminal (a console window on
// Windows), where a progress line that redraws itself makes sense.
bool is_terminal(std::FILE* stream) noexcept;

}  // namespace mppt::platform

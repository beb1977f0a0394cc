/*
 * Whether a stream is open on a terminal; false for null.
 */
#include "platform/terminal.hpp"

#include <unistd.h>

namespace mppt::platform {

bool is_terminal(std::FILE* stream) noexcept { return stream != nullptr && ::isatty(::fileno(stream)) == 1; }

}  // namespace mppt::platform

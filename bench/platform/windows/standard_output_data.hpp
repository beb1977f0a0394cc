#pragma once

#include <windows.h>

namespace mppt::platform {

// Standard output kept for data (output_target.cpp) crosses into a run's
// child, which is a new process and not a copy: the parent hands the handle
// on, the child adopts it as its own data stream, and in both the plug-in's
// printing goes to standard error, as on POSIX.

// The handle standard output's data goes to, or null when nothing reserved it.
HANDLE reserved_data_handle() noexcept;

// In a run's child: `handle`, inherited from the parent, is the data stream.
void adopt_data_handle(HANDLE handle) noexcept;

}  // namespace mppt::platform

#pragma once

// Temporary files that an interrupted run must not leave behind. A file
// registered here is removed when SIGINT, SIGTERM, SIGHUP or SIGPIPE ends the
// process; the signal then ends it as it would have (the exit status still
// says which signal). On Windows the same holds for the console's Ctrl-C,
// Ctrl-Break, its closing and logging off, through a console control handler. The handler is installed only over the
// default action: a signal the caller ignores stays ignored, and a program that installs its own handler later (to stop
// cleanly and return) keeps it, and its files are then removed by their owners' destructors on the way out.

#include <filesystem>

namespace mppt::platform {

// Registers a path for removal on a fatal signal; returns a slot for
// forget_temporary(), or -1 when every slot is taken (the file is then
// removed only by its owner). Installs the handler on first use.
int remember_temporary(const std::filesystem::path& path);

// The file was renamed or removed by its owner: nothing left to clean up.
void forget_temporary(int slot) noexcept;

// Removes every registered file now; async-signal-safe, for a signal handler
// of the caller's own that ends the process.
void remove_temporaries_now() noexcept;

}  // namespace mppt::platform

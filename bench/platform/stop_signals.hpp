#pragma once

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) ask the bench to stop cleanly instead of
// ending it on the spot: the handler only notes the signal and wakes the
// loop that supervises the runs, which ends the children, keeps what is
// finished and then exits with 128 + the signal's number, as a shell expects.
// On Windows the console's Ctrl-C and Ctrl-Break stand for SIGINT, closing
// the console window or logging off for SIGTERM.

#include <cstdint>

namespace mppt::platform {

class StopSignals {
public:
    StopSignals();   // installs the handlers
    ~StopSignals();  // restores the previous ones
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // For the platform's wait for children (child_process.cpp): a descriptor
    // readable once a stop was asked for (POSIX), an event set then (Windows).
    static std::intptr_t wake_handle() noexcept;
    // The signal that asked to stop, 0 if none.
    static int received() noexcept;
};

}  // namespace mppt::platform

#include "platform/stop_signals.hpp"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <stdexcept>

#include "system_error_text.hpp"

namespace mppt::platform {

namespace {

std::atomic<int> stop_signal{0};
HANDLE wake_event = nullptr;

// Runs on a thread of its own that the console starts; returning TRUE keeps
// the process alive for the supervising loop to end the runs cleanly.
BOOL WINAPI on_console_event(DWORD event) {
    int sig = 0;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            sig = SIGINT;
            break;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            sig = SIGTERM;
            break;
        default:
            return FALSE;
    }
    int none = 0;
    stop_signal.compare_exchange_strong(none, sig);
    SetEvent(wake_event);
    return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
    if (wake_event == nullptr) {
        wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (wake_event == nullptr) {
            throw std::runtime_error("cannot set up the Ctrl-C handler: " + system_error_text(GetLastError()));
        }
    }
    stop_signal = 0;
    ResetEvent(wake_event);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopSignals::~StopSignals() { SetConsoleCtrlHandler(on_console_event, FALSE); }

std::intptr_t StopSignals::wake_handle() noexcept { return reinterpret_cast<std::intptr_t>(wake_event); }
int StopSignals::received() noexcept { return stop_signal.load(); }

}  // namespace mppt::platform

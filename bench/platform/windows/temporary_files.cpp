#include "platform/temporary_files.hpp"

#include <windows.h>

#include <mutex>

#include "platform/temporary_slots.hpp"

namespace mppt::platform {

namespace {

TemporarySlots<wchar_t, 4096> g_slots;

// Called for Ctrl-C, Ctrl-Break, the console's closing and logging off on a
// thread of its own. Returning FALSE hands the event on to the next handler,
// in the end the system's, which ends the process as it would have. A
// handler installed later (the runner's stop signals) is asked first and
// keeps the event; its owners then remove their files on the way out.
BOOL WINAPI on_console_event(DWORD) {
    remove_temporaries_now();
    return FALSE;
}

void install_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
}

}  // namespace

int remember_temporary(const std::filesystem::path& path) {
    install_handler();
    return g_slots.remember(path.native());
}

void forget_temporary(int slot) noexcept { g_slots.forget(slot); }

void remove_temporaries_now() noexcept {
    g_slots.remove_all([](const wchar_t* path) { DeleteFileW(path); });
}

}  // namespace mppt::platform

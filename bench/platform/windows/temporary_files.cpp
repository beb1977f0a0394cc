#include "platform/temporary_files.hpp"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace mppt::platform {

namespace {

// A fixed table, so that the console's handler thread reads it without
// allocating: a slot is free, being filled, or holds a path to remove.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };
constexpr std::size_t kLongestPath_chars = 4096;
struct Slot {
    std::atomic<int> state{kFree};
    wchar_t path[kLongestPath_chars];
};
std::array<Slot, 64> g_slots;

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
    const std::wstring& text = path.native();
    if (text.size() >= kLongestPath_chars) return -1;
    for (std::size_t k = 0; k < g_slots.size(); ++k) {
        int expected = kFree;
        if (g_slots[k].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_slots[k].path, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            g_slots[k].state.store(kHeld);
            return static_cast<int>(k);
        }
    }
    return -1;
}

void forget_temporary(int slot) noexcept {
    if (slot >= 0 && static_cast<std::size_t>(slot) < g_slots.size()) g_slots[slot].state.store(kFree);
}

void remove_temporaries_now() noexcept {
    for (Slot& s : g_slots) {
        if (s.state.load() == kHeld) DeleteFileW(s.path);
    }
}

}  // namespace mppt::platform

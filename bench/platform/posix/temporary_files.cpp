#include "platform/temporary_files.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace mppt::platform {

namespace {

// A fixed table, so that the signal handler reads it without allocating or
// locking: a slot is free, being filled, or holds a path to remove.
enum SlotState : int { kFree = 0, kFilling = 1, kHeld = 2 };
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
std::array<Slot, 64> g_slots;

constexpr std::array<int, 4> kFatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void on_fatal_signal(int sig) {
    remove_temporaries_now();
    // End the process by the same signal, as if there had been no handler.
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_handler() {
    for (int sig : kFatalSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction act {};
        act.sa_handler = on_fatal_signal;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}

}  // namespace

int remember_temporary(const std::filesystem::path& path) {
    // Every time, not once: a child process may have reset the signals to
    // their default actions since.
    install_handler();
    const std::string text = path.string();
    if (text.size() >= PATH_MAX) return -1;
    for (std::size_t k = 0; k < g_slots.size(); ++k) {
        int expected = kFree;
        if (g_slots[k].state.compare_exchange_strong(expected, kFilling)) {
            std::memcpy(g_slots[k].path, text.c_str(), text.size() + 1);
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
        if (s.state.load() == kHeld) ::unlink(s.path);
    }
}

}  // namespace mppt::platform

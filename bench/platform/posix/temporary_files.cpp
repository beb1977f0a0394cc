#include "platform/temporary_files.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>

#include "platform/temporary_slots.hpp"

namespace mppt::platform {

namespace {

TemporarySlots<char, PATH_MAX> g_slots;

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
    return g_slots.remember(path.native());
}

void forget_temporary(int slot) noexcept { g_slots.forget(slot); }

void remove_temporaries_now() noexcept {
    g_slots.remove_all([](const char* path) { ::unlink(path); });
}

}  // namespace mppt::platform

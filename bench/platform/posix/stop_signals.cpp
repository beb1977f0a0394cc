/*
 * Turns SIGINT, SIGTERM and SIGHUP into a recorded signal number plus a byte on a non-blocking
 * pipe whose read end a poll loop can watch; the destructor puts back the handlers found at
 * construction.
 */
#include "platform/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mppt::platform {

namespace {

std::atomic<int> stop_signal{0};
int wake_pipe[2] = {-1, -1};
struct sigaction previous_int {
}, previous_term{}, previous_hup{};

extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    int none = 0;
    // Only the first signal is kept: a later one never overwrites a stop already recorded.
    stop_signal.compare_exchange_strong(none, sig);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    // The pipe is made once and kept for the life of the process; being non-blocking, a full pipe
    // makes the handler's write fail instead of block.
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("cannot set up the stop signal handler: ") + std::strerror(errno));
    }
    stop_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &previous_int);
    sigaction(SIGTERM, &sa, &previous_term);
    // A closed terminal or a lost login (SIGHUP) stops as SIGTERM does.
    sigaction(SIGHUP, &sa, &previous_hup);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGHUP, &previous_hup, nullptr);
}

std::intptr_t StopSignals::wake_handle() noexcept { return wake_pipe[0]; }
int StopSignals::received() noexcept { return stop_signal.load(); }

}  // namespace mppt::platform

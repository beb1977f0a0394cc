// A controller for tests only that misbehaves on request: the reference step
// it is given (in[2]) picks what it does at its 1000th call, so that one
// library serves single runs (--step) and sweeps that mix good and bad runs
// (--steps). Any other step: a fixed output, a run that ends well.
//   0.011 V  dereferences a null pointer (SIGSEGV)
//   0.012 V  calls exit(0), as a plug-in that "ends the simulation" might
//   0.013 V  never returns
//   0.014 V  calls abort() (SIGABRT)
//   0.015 V  answers NaN from then on (the run diverges; not a failure)
//   0.016 V  forks a process that sleeps for a minute, printing nothing, and
//            runs on well; the process writes its pid as a line to the file
//            named by MPPT_TEST_FORK_PID_FILE, if set, for a test to check
//            that the bench ended it with the run
//   0.017 V  writes past its outputs, to out[5] and out[100], once, and
//            runs on well
//   0.018 V  behaves, but has the process abort as it unloads the library
//            (SIGABRT) once the run is over
//   0.019 V  ignores SIGTERM and never returns: only SIGKILL ends it
//   0.020 V  writes to out[3], the first cell past its outputs, once, and
//            runs on well
// The Windows build (a DLL for the bench's Windows tests) has every mode but
// 0.016, which runs on well there without starting a process.
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "plugin/export.hpp"

namespace {

constexpr long kMisbehaveAtCall = 1000;
long g_calls = 0;
volatile long g_spin = 0;  // a loop with a side effect, which the compiler keeps

bool is(double step_v, double code) { return step_v > code - 1e-9 && step_v < code + 1e-9; }

#ifdef _WIN32
void fork_a_sleeper() {}
#else
// The plug-in goes on only once the forked process has written its pid, so
// that a run that ends at once cannot end it before the test can know it.
void fork_a_sleeper() {
    int ready[2];
    if (pipe(ready) != 0) return;
    if (fork() != 0) {
        close(ready[1]);
        char byte = 0;
        while (read(ready[0], &byte, 1) < 0) {
        }
        close(ready[0]);
        return;
    }
    close(ready[0]);
    // Off the bench's output, so that whoever reads it to the end does not
    // wait for this process: only the bench can end it.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    if (const char* file = std::getenv("MPPT_TEST_FORK_PID_FILE")) {
        const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char line[32];
            const int n = std::snprintf(line, sizeof line, "%ld\n", static_cast<long>(getpid()));
            if (write(fd, line, static_cast<std::size_t>(n)) < 0) _exit(1);
            close(fd);
        }
    }
    if (write(ready[1], "", 1) < 0) _exit(1);
    close(ready[1]);
    sleep(60);
    _exit(0);
}
#endif

bool g_abort_at_exit = false;

// Runs when the library is unloaded (a static object's destructor).
struct AbortAtExit {
    ~AbortAtExit() {
        if (g_abort_at_exit) std::abort();
    }
} g_abort_at_exit_guard;

}  // namespace

extern "C" MPPT_EXPORT void simuser(double, double, double* in, double* out) {
    out[0] = 0.4;
    out[1] = 0.0;
    out[2] = 0.0;
    if (++g_calls < kMisbehaveAtCall) return;
    const double step = in[2];
    if (is(step, 0.011)) {
        volatile double* nowhere = nullptr;
        *nowhere = 1.0;
    } else if (is(step, 0.012)) {
        std::exit(0);
    } else if (is(step, 0.013)) {
        for (;;) g_spin = g_spin + 1;
    } else if (is(step, 0.014)) {
        std::abort();
    } else if (is(step, 0.015)) {
        out[0] = std::numeric_limits<double>::quiet_NaN();
    } else if (is(step, 0.016) && g_calls == kMisbehaveAtCall) {
        fork_a_sleeper();
    } else if (is(step, 0.017) && g_calls == kMisbehaveAtCall) {
        out[5] = 1.0;
        out[100] = 2.0;
    } else if (is(step, 0.018)) {
        g_abort_at_exit = true;
    } else if (is(step, 0.019)) {
        std::signal(SIGTERM, SIG_IGN);
        for (;;) g_spin = g_spin + 1;
    } else if (is(step, 0.020) && g_calls == kMisbehaveAtCall) {
        out[3] = 1.0;
    }
}

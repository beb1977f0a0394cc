#include "runner/child_runs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <list>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "runner/run_wire.hpp"
#include "runner/stop_signals.hpp"
#include "loop/guarded_arrays.hpp"
#include "loop/private_plugin.hpp"

namespace mppt::runner {

namespace {

using Clock = std::chrono::steady_clock;

// How far the plug-in got, in memory shared by parent and child. Only the
// child writes; the parent reads it once the child is gone.
struct CallCounters {
    std::atomic<long long> calls{0};
    std::atomic<double> t_s{std::numeric_limits<double>::quiet_NaN()};
};
static_assert(std::atomic<long long>::is_always_lock_free && std::atomic<double>::is_always_lock_free);

// A stopped child gets this long to end on SIGTERM before SIGKILL.
constexpr auto kGrace = std::chrono::seconds(2);

// In the child: the counters and the plug-in's own entry point.
CallCounters* child_counters = nullptr;
simuser_fn child_entry = nullptr;

// Stands in for the plug-in's entry point in the child: notes the call, then
// makes it. Two stores per call, no atomic read-modify-write.
extern "C" void watched_simuser(double t, double delt, double* in, double* out) {
    child_counters->t_s.store(t, std::memory_order_relaxed);
    child_counters->calls.store(child_counters->calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    child_entry(t, delt, in, out);
}

simuser_fn watch(simuser_fn entry) {
    child_entry = entry;
    return watched_simuser;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

[[noreturn]] void child_main(std::size_t run, const ChildBody& body, int fd, CallCounters* counters, pid_t parent) {
    // A process group of its own, for the parent to end with every process
    // the plug-in started; the parent sets it too, whichever runs first.
    setpgid(0, 0);
    // Dies with the parent, whatever killed it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);  // a parent gone makes writes fail, not kill
    // A crash ends the child with its signal, for the parent to name, even
    // where a sanitizer's runtime would catch it and exit with a status.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, SIG_DFL);
    child_counters = counters;
    bench::PrivatePlugin::load_plugins_in_place(watch);
    ChildChannel channel(fd);
    std::string refusal;
    std::string fault;
    try {
        body(run, channel);
    } catch (const bench::PluginFault& e) {
        fault = e.what();
    } catch (const std::exception& e) {
        refusal = e.what();
        if (refusal.empty()) refusal = "unknown error";
    } catch (...) {
        refusal = "unknown error";
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const bool sent = write_all(fd, !fault.empty()    ? frame(MessageType::plugin_fault, fault)
                                    : refusal.empty() ? frame(MessageType::finished, {})
                                                      : frame(MessageType::refused, refusal));
    // _exit: the parent's atexit handlers and stdio buffers are not the child's to run.
    _exit(sent ? 0 : 1);
}

struct Child {
    std::size_t run = 0;
    pid_t pid = -1;
    int fd = -1;
    CallCounters* counters = nullptr;
    FrameReader reader;
    Clock::time_point deadline{};
    Clock::time_point kill_at = Clock::time_point::max();
    int pidfd = -1;  // readable once the child has ended; -1 where the kernel has none
    bool pipe_open = true;
    std::size_t pipe_slot = 0, pid_slot = 0;
    bool timed_out = false;
    bool has_result = false;
    bool finished = false;
    std::string refusal;
    std::string fault;    // a fault of the plug-in found after its run (bench::PluginFault)
    std::string garbled;  // the stream could not be read
};

std::string where(const Child& c) {
    const long long calls = c.counters->calls.load();
    if (calls == 0) return "before the plug-in's first call (while loading it or setting up)";
    // The figures are sent once the loop is over: what ended the process
    // after them happened outside the plug-in's calls.
    if (c.has_result) {
        return fmt::format("after the run's figures were in (its last plug-in call was {} at t = {:.9g} s)", calls,
                           c.counters->t_s.load());
    }
    return fmt::format("in plug-in call {} at t = {:.9g} s", calls, c.counters->t_s.load());
}

RunEnd describe_end(const Child& c, int status, int stop) {
    RunEnd end;
    end.has_result = c.has_result;
    end.calls = c.counters->calls.load();
    end.t_s = c.counters->t_s.load();
    const bool clean_exit = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (c.finished && clean_exit && c.garbled.empty()) {
        end.kind = RunEnd::Kind::finished;
        return end;
    }
    if (!c.refusal.empty() && clean_exit) {
        end.kind = RunEnd::Kind::refused;
        end.reason = c.refusal;
        return end;
    }
    end.kind = RunEnd::Kind::failed;
    if (!c.fault.empty() && clean_exit) {
        end.reason = "ended with a fault of its plug-in: " + c.fault;
        return end;
    }
    if (c.timed_out) {
        end.reason = fmt::format("did not finish within the time limit (--timeout) and was stopped {}", where(c));
    } else if (stop != 0 && (c.kill_at != Clock::time_point::max() ||
                             (WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM)))) {
        end.kind = RunEnd::Kind::interrupted;
        end.reason = "interrupted";
    } else if (WIFSIGNALED(status)) {
        end.reason = fmt::format("crashed with {} {}", signal_description(WTERMSIG(status)), where(c));
    } else if (WIFEXITED(status)) {
        end.reason = fmt::format("exited with status {} {}{}", WEXITSTATUS(status), where(c),
                                 c.has_result ? "" : ", before the run was complete (exit() called in the plug-in?)");
    } else {
        end.reason = fmt::format("ended with wait status {} {}", status, where(c));
    }
    if (!c.garbled.empty()) end.reason += "; " + c.garbled;
    return end;
}

void dispatch(Child& c, const ChildEvents& events) {
    try {
        while (auto m = c.reader.next()) {
            switch (m->type) {
                case MessageType::progress:
                    if (events.progress) events.progress(c.run, decode_double(m->payload));
                    break;
                case MessageType::result:
                    c.has_result = true;
                    if (events.result) events.result(c.run, decode_result(m->payload));
                    break;
                case MessageType::note:
                    if (events.note) events.note(c.run, m->payload);
                    break;
                case MessageType::refused:
                    c.refusal = m->payload;
                    break;
                case MessageType::plugin_fault:
                    c.fault = m->payload;
                    break;
                case MessageType::finished:
                    c.finished = true;
                    break;
            }
        }
    } catch (const std::runtime_error& e) {
        // A plug-in that wrote over the pipe: the run cannot be trusted.
        c.garbled = e.what();
        c.finished = false;
        c.reader = FrameReader{};
        kill(-c.pid, SIGKILL);
    }
}

// Reads what the child has sent so far; false at the end of the stream.
bool drain(Child& c, const ChildEvents& events) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(c.fd, buffer, sizeof buffer);
        if (n > 0) {
            if (c.garbled.empty()) c.reader.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        dispatch(c, events);
        return n < 0;  // EAGAIN: more may come; 0: the end
    }
}

Child start(std::size_t run, const ChildBody& body, const ChildLimits& limits, const std::list<Child>& running) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot create a pipe: ") + std::strerror(errno));
    void* shared = mmap(nullptr, sizeof(CallCounters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error(std::string("cannot map memory for a run: ") + std::strerror(errno));
    }
    auto* counters = new (shared) CallCounters;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int e = errno;
        close(fds[0]);
        close(fds[1]);
        munmap(shared, sizeof(CallCounters));
        throw std::runtime_error(std::string("cannot start a process for a run: ") + std::strerror(e));
    }
    if (pid == 0) {
        close(fds[0]);
        for (const Child& other : running) close(other.fd);
        child_main(run, body, fds[1], counters, parent);
    }
    setpgid(pid, pid);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    const auto limit = limits.timeout_s > 0 ? std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(std::min(limits.timeout_s, 1e9)))
                                            : Clock::duration::max() / 2;
    Child child;
    child.run = run;
    child.pid = pid;
    child.fd = fds[0];
    child.counters = counters;
    child.deadline = Clock::now() + limit;
    child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    return child;
}

// Whether the child has ended, leaving it unreaped (a zombie).
bool has_ended(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) return true;  // nothing to wait for: let waitpid say so
    }
    return info.si_pid == pid;
}

// A run's signals go to its whole process group: the child and whatever
// the plug-in forked.
void signal_run(const Child& c, int sig) { kill(-c.pid, sig); }

void stop_child(Child& c, Clock::time_point now) {
    if (c.kill_at != Clock::time_point::max()) return;
    signal_run(c, SIGTERM);
    c.kill_at = now + kGrace;
}

}  // namespace

void ChildChannel::send(int type, std::string_view payload) {
    if (!write_all(fd_, frame(static_cast<MessageType>(type), payload))) _exit(1);  // the parent is gone
}

void ChildChannel::send_result(const bench::RunResult& result) {
    send(static_cast<int>(MessageType::result), encode_result(result));
}

void ChildChannel::send_note(std::string_view text) { send(static_cast<int>(MessageType::note), text); }

bench::ProgressFn ChildChannel::progress() {
    return [this](double fraction) { send(static_cast<int>(MessageType::progress), encode_double(fraction)); };
}

std::string signal_description(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    const char* text = strsignal(sig);
    std::string d = abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
    if (text != nullptr) {
        std::string lower = text;
        if (!lower.empty()) lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
        d += " (" + lower + ")";
    }
    return d;
}

int run_in_children(std::size_t count, const ChildBody& body, const ChildLimits& limits, const ChildEvents& events) {
    std::list<Child> running;
    std::size_t next = 0;
    const unsigned jobs = std::max(1u, limits.jobs);
    auto finish = [&](std::list<Child>::iterator it, int status) {
        if (it->pipe_open) drain(*it, events);
        const RunEnd end = describe_end(*it, status, StopSignals::received());
        close(it->fd);
        if (it->pidfd >= 0) close(it->pidfd);
        const std::size_t run = it->run;
        munmap(it->counters, sizeof(CallCounters));
        running.erase(it);
        if (events.end) events.end(run, end);
    };
    for (;;) {
        const int stop = StopSignals::received();
        while (stop == 0 && running.size() < jobs && next < count) {
            running.push_back(start(next++, body, limits, running));
        }
        if (running.empty()) return stop;

        std::vector<pollfd> fds;
        fds.push_back({StopSignals::wake_fd(), POLLIN, 0});
        // Without a process descriptor to watch, wake every 100 ms to look
        // for children that ended; else at the next deadline.
        bool tick = false;
        for (Child& c : running) {
            c.pipe_slot = c.pid_slot = 0;
            if (c.pipe_open) {
                c.pipe_slot = fds.size();
                fds.push_back({c.fd, POLLIN, 0});
            }
            if (c.pidfd >= 0) {
                c.pid_slot = fds.size();
                fds.push_back({c.pidfd, POLLIN, 0});
            }
            tick = tick || c.pidfd < 0;
        }
        auto now = Clock::now();
        auto wake = tick ? now + std::chrono::milliseconds(100) : Clock::time_point::max();
        for (const Child& c : running) wake = std::min({wake, c.deadline, c.kill_at});
        int wait_ms = -1;
        if (wake != Clock::time_point::max()) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
            wait_ms = static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
        }
        const int ready = poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll failed: ") + std::strerror(errno));

        now = Clock::now();
        if (StopSignals::received() != 0) {
            for (Child& c : running) stop_child(c, now);
        }
        for (auto it = running.begin(); it != running.end();) {
            Child& c = *it;
            if (c.pipe_open && ready > 0 && (fds[c.pipe_slot].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                c.pipe_open = drain(c, events);
            }
            const bool ended = c.pidfd < 0 || (ready > 0 && fds[c.pid_slot].revents != 0);
            if (ended && has_ended(c.pid)) {
                // Whatever the plug-in forked ends with its run. The child is
                // not reaped yet, so its pid, the group's id, is not reused.
                signal_run(c, SIGKILL);
                int status = 0;
                while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
                }
                auto gone = it++;
                finish(gone, status);
                continue;
            }
            if (now >= c.deadline && !c.timed_out) {
                c.timed_out = true;
                stop_child(c, now);
            }
            if (now >= c.kill_at) signal_run(c, SIGKILL);
            ++it;
        }
    }
}

}  // namespace mppt::runner

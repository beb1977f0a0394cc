#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "platform/stop_signals.hpp"

namespace mppt::platform {

namespace {

std::map<std::string, ChildTaskFn>& child_tasks() {
    static std::map<std::string, ChildTaskFn> tasks;
    return tasks;
}

// The parent's read ends of the children running now: a new child closes
// them, so that it holds no other run's pipe.
std::vector<int> open_read_ends;

std::string error_text(int e) { return std::strerror(e); }

// Whether the process has ended, leaving it unreaped (a zombie).
bool ended_unreaped(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) return true;  // nothing to wait for: let waitpid say so
    }
    return info.si_pid == pid;
}

}  // namespace

bool ChildPipe::write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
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

bool is_stop_signal(int sig) noexcept { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }

void end_child(int status) noexcept { _exit(status); }

void register_child_task(const std::string& kind, ChildTaskFn task) { child_tasks()[kind] = std::move(task); }

// A fork is already the child: there is no mode to start in.
void run_child_task_if_asked() {}

ChildProcess ChildProcess::start(const ChildTask& task, std::size_t shared_size,
                                 const std::function<void(void* shared)>& prepare_shared) {
    const auto found = child_tasks().find(task.kind);
    if (found == child_tasks().end()) throw std::logic_error("no child task '" + task.kind + "' is registered");
    const ChildTaskFn& run_task = found->second;
    return start([&](const ChildPipe& pipe, void* shared) { run_task(task.payload, pipe, shared); }, shared_size,
                 prepare_shared);
}

ChildProcess ChildProcess::start(const ChildMain& child_main, std::size_t shared_size,
                                 const std::function<void(void* shared)>& prepare_shared) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe: " + error_text(errno));
    void* shared = mmap(nullptr, shared_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        const int e = errno;
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("cannot map memory for a run: " + error_text(e));
    }
    if (prepare_shared) prepare_shared(shared);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        const int e = errno;
        close(fds[0]);
        close(fds[1]);
        munmap(shared, shared_size);
        throw std::runtime_error("cannot start a process for a run: " + error_text(e));
    }
    if (pid == 0) {
        close(fds[0]);
        for (int other : open_read_ends) close(other);
        // A process group of its own, for the parent to end with every
        // process the plug-in started; the parent sets it too, whichever
        // runs first.
        setpgid(0, 0);
        // Dies with the parent, whatever killed it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGPIPE, SIG_IGN);  // a parent gone makes writes fail, not kill
        // A crash ends the child with its signal, for the parent to name,
        // even where a sanitizer's runtime would catch it and exit with a status.
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, SIG_DFL);
        child_main(ChildPipe(fds[1]), shared);
        _exit(1);  // child_main ends the process itself
    }
    setpgid(pid, pid);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    ChildProcess child;
    child.process_ = pid;
    child.pipe_ = fds[0];
    child.tree_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    child.shared_ = shared;
    child.shared_size_ = shared_size;
    open_read_ends.push_back(fds[0]);
    if (child.tree_ >= 0) open_read_ends.push_back(static_cast<int>(child.tree_));
    return child;
}

ChildProcess::~ChildProcess() {
    for (const std::intptr_t handle : {pipe_, tree_}) {
        const int fd = static_cast<int>(handle);
        if (fd < 0) continue;
        std::erase(open_read_ends, fd);
        close(fd);
    }
    if (shared_ != nullptr) munmap(shared_, shared_size_);
}

bool ChildProcess::read_available(std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(static_cast<int>(pipe_), buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        pipe_open_ = n < 0;  // EAGAIN: more may come; 0: the end
        return pipe_open_;
    }
}

bool ChildProcess::has_ended() { return ended_unreaped(static_cast<pid_t>(process_)); }

ExitStatus ChildProcess::reap() {
    // Whatever the plug-in forked ends with its run. The child is not
    // reaped yet, so its pid, the group's id, is not reused.
    kill_all();
    int status = 0;
    while (waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
    }
    ExitStatus s;
    s.raw = status;
    s.exited = WIFEXITED(status);
    if (s.exited) s.code = WEXITSTATUS(status);
    s.signaled = WIFSIGNALED(status);
    if (s.signaled) s.signal = WTERMSIG(status);
    return s;
}

// A run's signals go to its whole process group: the child and whatever the plug-in forked.
void ChildProcess::ask_to_end() noexcept { kill(-static_cast<pid_t>(process_), SIGTERM); }
void ChildProcess::kill_all() noexcept { kill(-static_cast<pid_t>(process_), SIGKILL); }

void wait_for_children(std::vector<ChildProcess*>& children, int timeout_ms) {
    std::vector<pollfd> fds;
    fds.push_back({static_cast<int>(StopSignals::wake_handle()), POLLIN, 0});
    std::vector<std::pair<std::size_t, std::size_t>> slots;  // pipe, pidfd; 0 when not watched
    // Without a process descriptor to watch, wake every 100 ms to look for
    // children that ended.
    bool tick = false;
    for (ChildProcess* c : children) {
        std::size_t pipe_slot = 0, pid_slot = 0;
        if (c->pipe_open_) {
            pipe_slot = fds.size();
            fds.push_back({static_cast<int>(c->pipe_), POLLIN, 0});
        }
        if (c->tree_ >= 0) {
            pid_slot = fds.size();
            fds.push_back({static_cast<int>(c->tree_), POLLIN, 0});
        }
        tick = tick || c->tree_ < 0;
        slots.emplace_back(pipe_slot, pid_slot);
    }
    if (tick && (timeout_ms < 0 || timeout_ms > 100)) timeout_ms = 100;
    const int ready = poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed: " + error_text(errno));
    for (std::size_t k = 0; k < children.size(); ++k) {
        ChildProcess& c = *children[k];
        const auto [pipe_slot, pid_slot] = slots[k];
        c.pipe_ready = pipe_slot != 0 && ready > 0 && (fds[pipe_slot].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        c.maybe_ended = c.tree_ < 0 || (ready > 0 && fds[pid_slot].revents != 0);
    }
}

}  // namespace mppt::platform

#pragma once

// A child process that makes one run, as the runner needs it: started with a
// pipe whose write end is the child's and whose read end is the parent's, in
// a process group (POSIX) or job object (Windows) of its own so that ending
// it ends every process the plug-in started, dying with the parent, and with
// a small block of memory that the child writes and the parent reads even
// after the child crashed. The supervision (what the bytes mean, time
// limits, what an end means for the run) is the runner's; this file only
// holds the operating system's calls.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mppt::platform {

// The child's end of its pipe.
class ChildPipe {
public:
    explicit ChildPipe(int fd) : fd_(fd) {}
    // Writes all of `bytes`; false when the parent is gone.
    bool write_all(std::string_view bytes) const;

private:
    int fd_;
};

// How a child ended.
struct ExitStatus {
    bool exited = false;  // by returning from main or exit(): `code` is its status
    int code = 0;
    bool signaled = false;  // by a signal: `signal` is its number
    int signal = 0;
    int raw = 0;  // as the system reported it
};

// "SIGSEGV (segmentation fault)".
std::string signal_description(int sig);

// Whether `sig` is one of the signals that ask the bench to stop (StopSignals).
bool is_stop_signal(int sig) noexcept;

// In the child: what it does with its pipe and the shared memory. Must not
// return into the caller's code: it ends the process with end_child().
using ChildMain = std::function<void(const ChildPipe& pipe, void* shared)>;

// Ends the child process at once with `status`, running no exit handlers
// and flushing no buffers of the parent's (they are not the child's).
[[noreturn]] void end_child(int status) noexcept;

class ChildProcess {
public:
    // Starts a child that calls child_main with `shared_size` bytes of
    // memory shared with this process, zeroed and then handed to
    // `prepare_shared` before the child starts (to construct what lives
    // there). Throws std::runtime_error when the system refuses.
    static ChildProcess start(const ChildMain& child_main, std::size_t shared_size,
                              const std::function<void(void* shared)>& prepare_shared);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    void* shared() const noexcept { return shared_; }

    // Appends what the child has written so far to `into`; false once the
    // pipe is closed (the child ended or closed it) and nothing more can come.
    bool read_available(std::string& into);
    bool pipe_open() const noexcept { return pipe_open_; }

    // Whether the child has ended (it is then not yet reaped).
    bool has_ended();
    // Ends every process of the run at once (the child included) and
    // returns how the child ended. Call once, after has_ended().
    ExitStatus reap();

    // Asks the run's processes to end (SIGTERM), or ends them at once (SIGKILL).
    void ask_to_end() noexcept;
    void kill_all() noexcept;

    // Set by wait_for_children: the pipe has bytes or was closed / the child may have ended.
    bool pipe_ready = false;
    bool maybe_ended = false;

private:
    ChildProcess() = default;
    friend void wait_for_children(std::vector<ChildProcess*>& children, int timeout_ms);

    int pid_ = -1;
    int fd_ = -1;
    int pidfd_ = -1;  // readable once the child has ended; -1 where the kernel has none
    bool pipe_open_ = true;
    void* shared_ = nullptr;
    std::size_t shared_size_ = 0;
};

// Waits until a child's pipe has bytes or was closed, a child ended, a stop
// was asked for (StopSignals), or timeout_ms passed (-1: no limit), and sets
// each child's pipe_ready and maybe_ended.
void wait_for_children(std::vector<ChildProcess*>& children, int timeout_ms);

}  // namespace mppt::platform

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
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace mppt::platform {

// The child's end of its pipe.
class ChildPipe {
public:
    // A file descriptor (POSIX) or a pipe's handle (Windows).
    explicit ChildPipe(std::intptr_t handle) : handle_(handle) {}
    // Writes all of `bytes`; false when the parent is gone.
    bool write_all(std::string_view bytes) const;

private:
    std::intptr_t handle_;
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

// A child's work handed over as data: the name of a task registered with
// register_child_task in both processes, and the bytes it is given. Windows
// cannot fork, so a child there is this program started anew in a hidden
// mode (run_child_task_if_asked), and only data crosses over.
struct ChildTask {
    std::string kind;
    std::string payload;
};

// In the child: does the task with its payload, its pipe and the shared
// memory. Like ChildMain, it ends the process with end_child().
using ChildTaskFn = std::function<void(std::string_view payload, const ChildPipe& pipe, void* shared)>;

// Registers what a task of `kind` does; call it before
// run_child_task_if_asked, in the same way in every process of the program.
void register_child_task(const std::string& kind, ChildTaskFn task);

// Called at the start of main, after the tasks are registered: in a child
// started for a task (Windows), does the task and ends the process; in any
// other process it returns at once. The child mode's option is the
// platform's own and never reaches the command line's parser.
void run_child_task_if_asked();

// Ends the child process at once with `status`, running no exit handlers
// and flushing no buffers of the parent's (they are not the child's).
[[noreturn]] void end_child(int status) noexcept;

class ChildProcess {
public:
    // Starts a child that calls child_main with `shared_size` bytes of
    // memory shared with this process, zeroed and then handed to
    // `prepare_shared` before the child starts (to construct what lives
    // there). Throws std::runtime_error when the system refuses.
    // POSIX only: the child is a fork of this process.
    static ChildProcess start(const ChildMain& child_main, std::size_t shared_size,
                              const std::function<void(void* shared)>& prepare_shared);
    // On every system: a child that does `task` (register_child_task).
    static ChildProcess start(const ChildTask& task, std::size_t shared_size,
                              const std::function<void(void* shared)>& prepare_shared);

    ChildProcess(ChildProcess&& other) noexcept
        : pipe_ready(other.pipe_ready),
          maybe_ended(other.maybe_ended),
          process_(std::exchange(other.process_, -1)),
          pipe_(std::exchange(other.pipe_, -1)),
          tree_(std::exchange(other.tree_, -1)),
          pipe_open_(other.pipe_open_),
          shared_(std::exchange(other.shared_, nullptr)),
          shared_size_(other.shared_size_) {}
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

    // Asks the run's processes to end (SIGTERM), or ends them at once
    // (SIGKILL). Windows has no request to end: both end the job at once.
    void ask_to_end() noexcept;
    void kill_all() noexcept;

    // Set by wait_for_children: the pipe has bytes or was closed / the child may have ended.
    bool pipe_ready = false;
    bool maybe_ended = false;

private:
    ChildProcess() = default;
    friend void wait_for_children(std::vector<ChildProcess*>& children, int timeout_ms);

    std::intptr_t process_ = -1;  // the child's pid (POSIX) or process handle (Windows)
    std::intptr_t pipe_ = -1;     // the read end of the child's pipe
    // POSIX: a pidfd, readable once the child has ended (-1 where the kernel
    // has none). Windows: the run's job object, whose end ends the tree.
    std::intptr_t tree_ = -1;
    bool pipe_open_ = true;
    void* shared_ = nullptr;
    std::size_t shared_size_ = 0;
};

// Waits until a child's pipe has bytes or was closed, a child ended, a stop
// was asked for (StopSignals), or timeout_ms passed (-1: no limit), and sets
// each child's pipe_ready and maybe_ended.
void wait_for_children(std::vector<ChildProcess*>& children, int timeout_ms);

}  // namespace mppt::platform

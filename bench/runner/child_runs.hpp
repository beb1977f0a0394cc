#pragma once

// Runs, each in a child process of its own. A plug-in is untrusted code: it
// may crash, call exit(), never return or scribble over memory. In a child
// it takes only its own run with it. The parent stays single-threaded and
// supervises the children (platform/child_process.hpp): it receives their progress and
// results over a pipe, ends those that pass the time limit, and tells a
// finished run from one that crashed or exited, with the simulated time and
// the number of plug-in calls reached (the child notes every call in memory
// it shares with the parent, which reads it even after a crash).
// Each child leads a process group of its own; when its run ends, however
// it ends, the parent kills the whole group, so processes the plug-in forked
// do not outlive the run. The child dies with the parent. The operating
// system's calls are the platform layer's (platform/child_process.hpp).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "loop/closed_loop.hpp"
#include "loop/run_result.hpp"
#include "platform/child_process.hpp"

namespace mppt::runner {

// The child's end: what a run sends home.
class ChildChannel {
public:
    explicit ChildChannel(platform::ChildPipe pipe) : pipe_(pipe) {}
    // The figures of the run (everything but the trace).
    void send_result(const bench::RunResult& result);
    // A line the parent prints on standard output (a file written, say).
    void send_note(std::string_view text);
    // A progress function for run_closed_loop that reports to the parent.
    bench::ProgressFn progress();

private:
    void send(int type, std::string_view payload);
    platform::ChildPipe pipe_;
};

struct RunEnd {
    enum class Kind {
        finished,     // the child did all it was asked
        refused,      // the run could not be done (settings, plug-in, output file): reason says why
        failed,       // crashed, exited or passed the time limit: reason says how and where
        interrupted,  // stopped by Ctrl-C or SIGTERM
    };
    Kind kind = Kind::failed;
    std::string reason;
    bool has_result = false;  // the figures arrived before the end
    long long calls = 0;      // plug-in calls made (the last one included)
    double t_s = 0.0;         // simulated time of the last call, s (NaN before the first)
};

struct ChildEvents {
    std::function<void(std::size_t run, double fraction_done)> progress;
    std::function<void(std::size_t run, bench::RunResult&& result)> result;
    std::function<void(std::size_t run, const std::string& text)> note;
    std::function<void(std::size_t run, const RunEnd& end)> end;  // once per run started
};

struct ChildLimits {
    unsigned jobs = 1;        // children at once
    double timeout_s = 3600;  // wall time a run may take; 0 or less: no limit
};

// What a child does, by name: registered the same way in every process of
// the program (at its start, before platform::run_child_task_if_asked), and
// given its run's bytes, since a child on Windows is the program started
// anew, not a fork. Exceptions become refused ends.
using ChildBody = std::function<void(std::string_view data, ChildChannel& channel)>;
void register_child_body(const std::string& kind, ChildBody body);

// The runs' work: the registered body `kind`, with data(run) for run `run`.
struct ChildJobs {
    std::string kind;
    std::function<std::string(std::size_t run)> data;
};

// Runs runs 0 .. count-1, each in a fresh child that does the job's body,
// at most limits.jobs at once; the events are called in this process as the
// messages arrive. Returns the signal that stopped it (SIGINT, SIGTERM;
// runs not yet started then never start), 0 when every run ended.
// Must be called while this process has a single thread.
int run_in_children(std::size_t count, const ChildJobs& jobs, const ChildLimits& limits, const ChildEvents& events);

}  // namespace mppt::runner

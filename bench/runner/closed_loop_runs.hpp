#pragma once

// The one way the bench runs a plug-in: closed-loop runs, each in a child
// process of its own (child_runs.hpp) and its own process group, at most
// `jobs` at once, each within the time limit. A run that ends, fails or is
// stopped takes every process the plug-in started with it. The caller gets
// each run's outcome (its figures, or a failure with its reason, in the same
// words for every command) through events in its own thread, and the whole
// set at the end. Nothing here prints.
//
// Ctrl-C and SIGTERM stop the runs cleanly while this runs (platform/stop_signals.hpp):
// the runs under way end as interrupted, those not started never start.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "loop/closed_loop.hpp"
#include "loop/run_settings.hpp"
#include "runner/child_runs.hpp"
#include "runner/closed_loop_child.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::runner {

struct RunLimits {
    unsigned jobs = 0;          // runs at once; 0: one per hardware thread
    double timeout_s = 3600.0;  // wall time one run may take; 0 or less: no limit
};

// `jobs`, or one per hardware thread for 0.
unsigned jobs_or_default(unsigned jobs);

// Called in this process, one at a time, as the children report.
struct RunEvents {
    // The fraction of the run done; the children report it only when this is set.
    std::function<void(std::size_t run, double fraction_done)> progress;
    // The run's figures, classified, as soon as they are in (before its notes).
    std::function<void(std::size_t run, const sweep::SweepOutcome& outcome)> result;
    // A line the child sent (ChildChannel::send_note).
    std::function<void(std::size_t run, const std::string& text)> note;
    // Once per run started or refused, with its outcome: status failed and a
    // note saying why for a run that was refused, crashed, exited, passed the
    // time limit or was interrupted.
    std::function<void(std::size_t run, const sweep::SweepOutcome& outcome, const RunEnd& end)> end;
};

struct Runs {
    std::vector<sweep::SweepOutcome> outcomes;  // one per settings, in their order; "not run" for runs never started
    std::vector<RunEnd> ends;                   // how each ended (kind failed, reason "not run", if never started)
    int stopped_by = 0;                         // SIGINT or SIGTERM when stopped early, else 0
};

// Makes one run per settings. Settings that cannot run (bench::check) are
// refused without a child, with the reason. Must be called while this
// process has a single thread.
Runs run_closed_loops(const std::vector<bench::RunSettings>& runs, const RunLimits& limits,
                      const RunEvents& events = {}, const ChildWorkRequest& work = {});

// The outcome a failed run gets in every command: status failed, `why` as its note.
void mark_failed(sweep::SweepOutcome& outcome, std::string why);

}  // namespace mppt::runner

#pragma once

// The Python package's runs: the bench's runner (runner/closed_loop_runs.hpp),
// which makes each run in a child process of its own as the command line
// does, with the trace carried home when asked for.

#include <cstddef>
#include <memory>
#include <vector>

#include "loop/run_settings.hpp"
#include "runner/child_runs.hpp"
#include "runner/closed_loop_runs.hpp"
#include "sweep/sweep_runner.hpp"
#include "trace_capture.hpp"

namespace mppt::python {

// The traces of a set of runs, each captured in its run's child process
// (the request goes to the runner), read here once the children have ended.
class Traces {
public:
    explicit Traces(std::size_t runs);
    runner::ChildWorkRequest request();
    std::vector<double> rows(std::size_t run) const;  // report::kTraceColumns per row

private:
    std::vector<std::unique_ptr<TraceCapture>> captures_;
};

struct RunReport {
    sweep::SweepOutcome outcome;  // status, note and figures
    runner::RunEnd end;           // how the child ended
    std::vector<double> trace;    // with a trace: its rows, report::kTraceColumns each
};

struct Runs {
    std::vector<RunReport> reports;  // in the order of the settings
    int stopped_by = 0;              // SIGINT or SIGTERM when stopped early
};

// Runs each settings, at most `jobs` at once (0: one per hardware thread),
// each within timeout_s (0: no limit), telling `events` as they go. With
// `trace`, each run's trace (at its settings' sample_interval_s) comes back
// with it.
Runs run_isolated(const std::vector<bench::RunSettings>& settings, bool trace, unsigned jobs, double timeout_s,
                  const runner::RunEvents& events = {});

}  // namespace mppt::python

#pragma once

// A closed-loop run as a child process does it, from bytes alone: its
// settings, whether it reports progress, and the extra work the caller asked
// for by name. Apart from the sweep's figures (closed_loop_runs.hpp), so that
// every system's build holds it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "loop/closed_loop.hpp"
#include "loop/run_settings.hpp"
#include "runner/child_runs.hpp"

namespace mppt::runner {

// What a run's child does beside the loop: observers of the run, and what it
// does once its figures are sent (write a file, send a note home). Made in
// the child, so what it holds is the child's own.
struct ChildWork {
    bench::StepFn on_step;
    bench::TraceFn on_trace;
    std::function<void(ChildChannel& channel)> after;
};
// Makes a run's work in its child from the bytes the caller gave for it.
using ChildWorkMaker = std::function<ChildWork(std::string_view data)>;
// Registers a kind of work under its name, the same way in every process
// of the program (a namespace-scope registration does that), since a child
// on Windows is the program started anew and gets only data.
void register_child_work(const std::string& kind, ChildWorkMaker make);

// The work each run's child does: registered `kind`, given data(k) for the
// k-th settings. No kind: the loop alone.
struct ChildWorkRequest {
    std::string kind;
    std::function<std::string(std::size_t run)> data;
};

// The registered body (child_runs.hpp) that makes a closed-loop run.
inline constexpr char kClosedLoopBody[] = "closed-loop";

// The bytes of run k for kClosedLoopBody.
std::string closed_loop_data(const bench::RunSettings& settings, bool progress, const ChildWorkRequest& work,
                             std::size_t k);

}  // namespace mppt::runner

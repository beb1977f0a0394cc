#include "loop/closed_loop.hpp"

#include "loop/closed_loop_run.hpp"

namespace mppt::bench {

RunResult run_closed_loop(const RunSettings& settings, const ProgressFn& progress, const StepFn& on_step,
                          const TraceFn& on_trace) {
    return ClosedLoopRun(settings, progress, on_step, on_trace).run();
}

}  // namespace mppt::bench

#include "loop/closed_loop.hpp"

#include "loop/closed_loop_run.hpp"

namespace mppt::bench {

RunResult run_closed_loop(const RunSettings& settings, const ProgressFn& progress, const StepFn& on_step) {
    return ClosedLoopRun(settings, progress, on_step).run();
}

}  // namespace mppt::bench

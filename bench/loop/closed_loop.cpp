#include "loop/closed_loop.hpp"

#include <memory>

#include "loop/closed_loop_run.hpp"

namespace mppt::bench {

RunResult run_closed_loop(const RunSettings& settings, const ProgressFn& progress, const StepFn& on_step,
                          const TraceFn& on_trace) {
    return ClosedLoopRun(settings, progress, on_step, on_trace).run();
}

std::vector<RunResult> run_closed_loops_together(const std::vector<LoopRun>& runs) {
    std::vector<std::unique_ptr<ClosedLoopRun>> loops;
    loops.reserve(runs.size());
    for (const LoopRun& r : runs) {
        loops.push_back(std::make_unique<ClosedLoopRun>(*r.settings, r.progress, r.on_step, r.on_trace));
    }
    std::vector<RunResult> results;
    results.reserve(runs.size());
    for (std::size_t k = 0; k < loops.size(); k += 2) {
        if (k + 1 < loops.size()) {
            ClosedLoopRun& a = *loops[k];
            ClosedLoopRun& b = *loops[k + 1];
            while (!a.over() || !b.over()) ClosedLoopRun::advance_together(a, b);
        } else {
            while (!loops[k]->over()) loops[k]->advance();
        }
    }
    for (auto& loop : loops) results.push_back(std::move(*loop).finish());
    return results;
}

}  // namespace mppt::bench

#include "runs.hpp"

#include <memory>

#include "runner/closed_loop_runs.hpp"
#include "trace_capture.hpp"

namespace mppt::python {

Runs run_isolated(const std::vector<bench::RunSettings>& settings, bool trace, unsigned jobs, double timeout_s) {
    std::vector<std::unique_ptr<TraceCapture>> traces;
    for (std::size_t k = 0; k < settings.size(); ++k)
        traces.push_back(trace ? std::make_unique<TraceCapture>() : nullptr);
    // In the child: the trace into its memory file, written out once the figures are sent.
    runner::ChildWorkFn work;
    if (trace) {
        work = [&traces](std::size_t run) {
            runner::ChildWork w;
            TraceCapture* capture = traces[run].get();
            w.on_trace = capture->writer();
            w.after = [capture](runner::ChildChannel&) { capture->flush(); };
            return w;
        };
    }
    const runner::Runs done = runner::run_closed_loops(settings, {jobs, timeout_s}, {}, work);
    Runs runs;
    runs.stopped_by = done.stopped_by;
    for (std::size_t k = 0; k < settings.size(); ++k) {
        RunReport r{done.outcomes[k], done.ends[k], {}};
        if (traces[k]) r.trace = traces[k]->rows();
        runs.reports.push_back(std::move(r));
    }
    return runs;
}

}  // namespace mppt::python

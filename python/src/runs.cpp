#include "runs.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runner/closed_loop_runs.hpp"
#include "trace_capture.hpp"

namespace mppt::python {

namespace {

// In the child: the trace into its memory file, written out once the figures
// are sent. The package runs on Linux only, where a run's child is a fork of
// this process, so the capture's address (the work's data) is valid there.
constexpr char kTraceCapture[] = "python-trace-capture";
const bool trace_capture_registered = [] {
    runner::register_child_work(kTraceCapture, [](std::string_view data) {
        runner::ChildWork w;
        auto* capture = reinterpret_cast<TraceCapture*>(std::stoull(std::string(data)));
        w.on_trace = capture->writer();
        w.after = [capture](runner::ChildChannel&) { capture->flush(); };
        return w;
    });
    return true;
}();

}  // namespace

Runs run_isolated(const std::vector<bench::RunSettings>& settings, bool trace, unsigned jobs, double timeout_s) {
    std::vector<std::unique_ptr<TraceCapture>> traces;
    for (std::size_t k = 0; k < settings.size(); ++k)
        traces.push_back(trace ? std::make_unique<TraceCapture>() : nullptr);
    runner::ChildWorkRequest work;
    if (trace) {
        work = {kTraceCapture, [&traces](std::size_t run) {
                    return std::to_string(reinterpret_cast<std::uintptr_t>(traces[run].get()));
                }};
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

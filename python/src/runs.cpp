#include "runs.hpp"

#include <cstdint>
#include <string>
#include <string_view>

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

Traces::Traces(std::size_t runs) {
    for (std::size_t k = 0; k < runs; ++k) captures_.push_back(std::make_unique<TraceCapture>());
}

runner::ChildWorkRequest Traces::request() {
    return {kTraceCapture,
            [this](std::size_t run) { return std::to_string(reinterpret_cast<std::uintptr_t>(captures_[run].get())); }};
}

std::vector<double> Traces::rows(std::size_t run) const { return captures_[run]->rows(); }

Runs run_isolated(const std::vector<bench::RunSettings>& settings, bool trace, unsigned jobs, double timeout_s,
                  const runner::RunEvents& events) {
    std::unique_ptr<Traces> traces = trace ? std::make_unique<Traces>(settings.size()) : nullptr;
    const runner::ChildWorkRequest work = traces ? traces->request() : runner::ChildWorkRequest{};
    const runner::Runs done = runner::run_closed_loops(settings, {jobs, timeout_s}, events, work);
    Runs runs;
    runs.stopped_by = done.stopped_by;
    for (std::size_t k = 0; k < settings.size(); ++k) {
        RunReport r{done.outcomes[k], done.ends[k], {}};
        if (traces) r.trace = traces->rows(k);
        runs.reports.push_back(std::move(r));
    }
    return runs;
}

}  // namespace mppt::python

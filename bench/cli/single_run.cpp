#include "cli/single_run.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "isolate/child_runs.hpp"
#include "isolate/stop_signals.hpp"
#include "loop/closed_loop.hpp"
#include "report/csv_trace.hpp"
#include "report/gnuplot_plot.hpp"
#include "report/profile_table.hpp"
#include "report/run_envelope.hpp"
#include "report/run_identity.hpp"
#include "report/run_json.hpp"
#include "report/summary_table.hpp"

namespace mppt::cli {

namespace {

// Exit status of a run that crashed, exited or passed --timeout.
constexpr int kRunFailedStatus = 4;

// A percentage on stderr while a run goes on, for runs long enough to wait
// for; nothing when stderr is not a terminal.
class TerminalProgress {
public:
    bool wanted() const { return wanted_; }
    void show(double done) {
        if (!wanted_) return;
        if (done < 1.0) {
            fmt::print(stderr, "\rsimulating: {:3.0f} %", 100.0 * done);
            drawn_ = true;
        } else {
            clear();
        }
        std::fflush(stderr);
    }
    void clear() {
        if (drawn_) fmt::print(stderr, "\r                 \r");
        drawn_ = false;
    }

private:
    bool wanted_ = isatty(fileno(stderr)) != 0;
    bool drawn_ = false;
};

// The --json file of a single run: its settings, plug-in and scenario, its
// status and reason, how far the plug-in got, and its figures where it has them.
void write_run_json(const RunOptions& o, const PreparedRun& prepared, const mppt::isolate::RunEnd& end,
                    const std::optional<mppt::bench::RunResult>& figures) {
    using nlohmann::json;
    const mppt::bench::RunSettings& settings = prepared.settings;
    json doc = mppt::report::identity_json(mppt::report::identify_run(settings, prepared.description));
    doc["command"] = "run";
    doc["settings"] = mppt::report::settings_json(settings);
    doc["settings"]["timeout_s"] = o.timeout_s;
    const bool failed = end.kind == mppt::isolate::RunEnd::Kind::failed;
    const bool diverged = figures && figures->diverged;
    doc["status"] = failed ? "failed" : diverged ? "diverged" : "ok";
    doc["reason"] = failed ? json(end.reason) : diverged ? json(figures->divergence) : json(nullptr);
    doc["reached"] = {{"plugin_calls", end.calls}, {"t_s", mppt::report::number_or_null(end.t_s)}};
    const mppt::scenario::RampTest* ramp =
        prepared.named && prepared.named->ramp_test ? &*prepared.named->ramp_test : nullptr;
    doc["result"] = figures ? mppt::report::result_json(*figures, ramp) : json(nullptr);
    mppt::report::write_json_file(o.json, doc);
    if (o.json != "-") fmt::print("results written to {}\n", o.json);
}

}  // namespace

// The single run, in a child process: the child runs the loop and writes the
// trace and the plot (their data is there); the parent prints the summary
// from the figures it sends and says how a run that failed ended.
int run_single(const RunOptions& o, const PreparedRun& prepared) {
    const mppt::bench::RunSettings& settings = prepared.settings;
    TerminalProgress terminal;
    auto body = [&](std::size_t, mppt::isolate::ChildChannel& channel) {
        std::optional<mppt::report::EnvelopeRecorder> envelope;
        mppt::bench::StepFn on_step;
        if (!o.plot.empty()) {
            envelope.emplace(settings.profile.duration_s());
            on_step = [&envelope](const mppt::bench::HostStep& step) { envelope->add(step); };
        }
        // The trace goes to its file row by row as the run makes it.
        std::optional<mppt::report::CsvTraceFile> trace;
        mppt::bench::TraceFn on_trace;
        if (!o.csv.empty()) {
            trace.emplace(o.csv);
            on_trace = [&trace](const mppt::bench::TraceSample& row) { trace->add(row); };
        }
        const mppt::bench::RunResult result = mppt::bench::run_closed_loop(
            settings, terminal.wanted() ? channel.progress() : mppt::bench::ProgressFn{}, on_step, on_trace);
        channel.send_result(result);
        if (trace) {
            trace->commit();
            channel.send_note(fmt::format("\ntrace written to {}\n", o.csv));
        }
        if (!o.plot.empty()) {
            mppt::report::plot_run(o.plot, envelope->buckets(),
                                   fmt::format("{}: step {} V, period {} ticks, host step {} us", prepared.description,
                                               settings.step_v, settings.period_ticks, 1e6 * settings.host_step_s));
            channel.send_note(fmt::format("plot written to {}\n", o.plot));
        }
    };
    std::optional<mppt::bench::RunResult> figures;
    mppt::isolate::RunEnd end;
    mppt::isolate::ChildEvents events;
    events.progress = [&](std::size_t, double done) { terminal.show(done); };
    events.result = [&](std::size_t, mppt::bench::RunResult&& result) {
        terminal.clear();
        if (prepared.named && prepared.named->ramp_test) {
            mppt::report::print_ramp_summary(stdout, settings, *prepared.named->ramp_test, result);
        } else if (prepared.named) {
            mppt::report::print_profile_summary(stdout, settings, prepared.description, result);
        } else {
            mppt::report::print_summary(stdout, settings, result);
        }
        std::fflush(stdout);
        figures = std::move(result);
    };
    events.note = [](std::size_t, const std::string& text) {
        fmt::print("{}", text);
        std::fflush(stdout);
    };
    events.end = [&](std::size_t, const mppt::isolate::RunEnd& e) { end = e; };
    const mppt::isolate::StopSignals stop_signals;
    const int stopped = mppt::isolate::run_in_children(1, body, {1, o.timeout_s}, events);
    terminal.clear();
    if (!o.json.empty() && (end.kind == mppt::isolate::RunEnd::Kind::finished ||
                            end.kind == mppt::isolate::RunEnd::Kind::failed)) {
        write_run_json(o, prepared, end, figures);
    }
    switch (end.kind) {
        case mppt::isolate::RunEnd::Kind::finished: return figures && figures->diverged ? 3 : 0;
        case mppt::isolate::RunEnd::Kind::refused: throw std::invalid_argument(end.reason);
        case mppt::isolate::RunEnd::Kind::interrupted: break;
        case mppt::isolate::RunEnd::Kind::failed:
            fmt::print(stderr, "mppt_bench: error: the run failed: it {}\n", end.reason);
            return kRunFailedStatus;
    }
    fmt::print(stderr, "mppt_bench: interrupted; nothing was written\n");
    return 128 + stopped;
}

}  // namespace mppt::cli

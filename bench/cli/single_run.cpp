#include "cli/single_run.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/exit_status.hpp"
#include "loop/closed_loop.hpp"
#include "paths/path_text.hpp"
#include "platform/terminal.hpp"
#include "report/csv_trace.hpp"
#include "report/gnuplot_plot.hpp"
#include "report/profile_table.hpp"
#include "report/run_envelope.hpp"
#include "report/run_json.hpp"
#include "report/summary_table.hpp"
#include "runner/closed_loop_runs.hpp"
#include "runner/run_wire.hpp"

namespace mppt::cli {

namespace {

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
    bool wanted_ = mppt::platform::is_terminal(stderr);
    bool drawn_ = false;
};

// In the child: the envelope for the plot and the trace, row by row as the
// run makes it; once the figures are sent, the files and their notes.
constexpr char kSingleRunFiles[] = "single-run-files";
const bool single_run_files_registered = [] {
    mppt::runner::register_child_work(kSingleRunFiles, [](std::string_view data) {
        const std::vector<std::string> parts = mppt::runner::unpack(data, 4);
        const std::string csv = parts[0];
        const std::string plot = parts[1];
        const std::string plot_title = parts[2];
        const double duration_s = mppt::runner::decode_double(parts[3]);
        mppt::runner::ChildWork w;
        std::shared_ptr<mppt::report::EnvelopeRecorder> envelope;
        if (!plot.empty()) {
            envelope = std::make_shared<mppt::report::EnvelopeRecorder>(duration_s);
            w.on_step = [envelope](const mppt::bench::HostStep& step) { envelope->add(step); };
        }
        std::shared_ptr<mppt::report::CsvTraceFile> trace;
        if (!csv.empty()) {
            trace = std::make_shared<mppt::report::CsvTraceFile>(mppt::paths::path_of_text(csv));
            w.on_trace = [trace](const mppt::bench::TraceSample& row) { trace->add(row); };
        }
        w.after = [csv, plot, plot_title, envelope, trace](mppt::runner::ChildChannel& channel) {
            if (trace) {
                trace->commit();
                channel.send_note(fmt::format("\ntrace written to {}\n", csv));
            }
            if (envelope) {
                mppt::report::plot_run(mppt::paths::path_of_text(plot), envelope->buckets(), plot_title);
                channel.send_note(fmt::format("plot written to {}\n", plot));
            }
        };
        return w;
    });
    return true;
}();

// The --json file of a single run (report::run_document, as a run from
// Python carries it).
void write_run_json(const RunOptions& o, const PreparedRun& prepared, const mppt::runner::RunEnd& end,
                    const std::optional<mppt::bench::RunResult>& figures) {
    const mppt::scenario::RampTest* ramp =
        prepared.named && prepared.named->ramp_test ? &*prepared.named->ramp_test : nullptr;
    const mppt::report::RunEnding ending{end.kind == mppt::runner::RunEnd::Kind::failed, end.reason, end.calls,
                                         end.t_s};
    mppt::report::write_json_file(mppt::paths::path_of_text(o.json),
                                  mppt::report::run_document(prepared.settings, prepared.description, o.timeout_s,
                                                             ending, figures ? &*figures : nullptr, ramp));
    if (o.json != "-") fmt::print("results written to {}\n", o.json);
}

}  // namespace

// The single run, in a child process: the child runs the loop and writes the
// trace and the plot (their data is there); the parent prints the summary
// from the figures it sends and says how a run that failed ended.
int run_single(const RunOptions& o, const PreparedRun& prepared) {
    const mppt::bench::RunSettings& settings = prepared.settings;
    TerminalProgress terminal;
    // What the child writes: its files' names, the plot's title and the run's duration.
    const std::string plot_title =
        o.plot.empty() ? std::string()
                       : fmt::format("{}: step {} V, period {} ticks, host step {} us", prepared.description,
                                     settings.step_v, settings.period_ticks, 1e6 * settings.host_step_s);
    const std::string files =
        mppt::runner::pack({o.csv, o.plot, plot_title, mppt::runner::encode_double(settings.profile.duration_s())});
    const mppt::runner::ChildWorkRequest work{kSingleRunFiles, [&](std::size_t) { return files; }};
    std::optional<mppt::bench::RunResult> figures;
    mppt::runner::RunEvents events;
    if (terminal.wanted()) events.progress = [&](std::size_t, double done) { terminal.show(done); };
    events.result = [&](std::size_t, const mppt::sweep::SweepOutcome& outcome) {
        terminal.clear();
        if (prepared.named && prepared.named->ramp_test) {
            mppt::report::print_ramp_summary(stdout, settings, *prepared.named->ramp_test, outcome.result);
        } else if (prepared.named) {
            mppt::report::print_profile_summary(stdout, settings, prepared.description, outcome.result);
        } else {
            mppt::report::print_summary(stdout, settings, outcome.result);
        }
        std::fflush(stdout);
        figures = outcome.result;
    };
    events.note = [](std::size_t, const std::string& text) {
        fmt::print("{}", text);
        std::fflush(stdout);
    };
    const mppt::runner::Runs runs = mppt::runner::run_closed_loops({settings}, {1, o.timeout_s}, events, work);
    const mppt::runner::RunEnd& end = runs.ends.front();
    const int stopped = runs.stopped_by;
    terminal.clear();
    if (!o.json.empty() &&
        (end.kind == mppt::runner::RunEnd::Kind::finished || end.kind == mppt::runner::RunEnd::Kind::failed)) {
        write_run_json(o, prepared, end, figures);
    }
    switch (end.kind) {
        case mppt::runner::RunEnd::Kind::finished:
            return code(figures && figures->diverged ? ExitStatus::diverged : ExitStatus::done);
        case mppt::runner::RunEnd::Kind::refused:
            // Refused before the plug-in's first call (it cannot be loaded,
            // the circuit cannot be read): nothing ran, as for a bad option.
            // Refused on the way (a circuit the simulator gave up on): a
            // failed run, as in a sweep or a comparison.
            if (end.calls == 0) throw std::invalid_argument(end.reason);
            fmt::print(stderr, "mppt_bench: error: the run failed: {}\n", end.reason);
            return code(ExitStatus::run_failed);
        case mppt::runner::RunEnd::Kind::interrupted:
            break;
        case mppt::runner::RunEnd::Kind::failed:
            fmt::print(stderr, "mppt_bench: error: the run failed: it {}\n", end.reason);
            return code(ExitStatus::run_failed);
    }
    fmt::print(stderr, "mppt_bench: interrupted; nothing was written\n");
    return stopped_status(stopped);
}

}  // namespace mppt::cli

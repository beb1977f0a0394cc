/*
 * Turns a list of run settings into closed-loop runs in child processes and collects one outcome
 * and one end per settings, in their order. Settings that fail bench::check are refused here, each
 * with its end event at once. The rest go into `started`, whose positions are the run numbers the
 * children get, so every child event maps its number back to an index in the settings through it.
 * Results are classified as they arrive, and any run that did not finish with its figures is
 * marked failed. Stop signals are held only while run_in_children is under way.
 */
#include "runner/closed_loop_runs.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "inputs/input_snapshot.hpp"
#include "platform/stop_signals.hpp"

namespace mppt::runner {

namespace {

// The failure note of a run that ended any way but finished, the same for
// a single run, a sweep and a comparison.
std::string failure_note(const RunEnd& end) {
    // A finished run without its figures still gets a note, so it reads as failed; a failed run's
    // reason gets "the run " put before it, and a refused run's reason is used as it is.
    switch (end.kind) {
        case RunEnd::Kind::finished:
            return end.has_result ? std::string() : "the run ended without its figures";
        case RunEnd::Kind::refused:
            return end.reason;
        case RunEnd::Kind::failed:
            return "the run " + end.reason;
        case RunEnd::Kind::interrupted:
            return "interrupted";
    }
    // Reached only for a kind outside the four above; its reason is then passed on as it is.
    return end.reason;
}

}  // namespace

// hardware_concurrency may return 0 when the count is unknown, and max keeps at least one job
// then.
unsigned jobs_or_default(unsigned jobs) { return jobs > 0 ? jobs : std::max(1u, std::thread::hardware_concurrency()); }

void mark_failed(sweep::SweepOutcome& outcome, std::string why) {
    outcome.status = sweep::RunStatus::failed;
    outcome.note = std::move(why);
}

Runs run_closed_loops(const std::vector<bench::RunSettings>& runs, const RunLimits& limits, const RunEvents& events,
                      const ChildWorkRequest& work) {
    Runs out;
    out.outcomes.resize(runs.size());
    out.ends.resize(runs.size());
    // Filled in the settings' order, so run r of the children is settings started[r]; with
    // settings 1 refused out of 0..2, started holds 0 and 2.
    std::vector<std::size_t> started;  // child run number -> index in runs
    for (std::size_t k = 0; k < runs.size(); ++k) {
        sweep::SweepOutcome& o = out.outcomes[k];
        o.point = {runs[k].host_step_s, runs[k].step_v, runs[k].period_ticks};
        // Every run starts as "not run"; only a run whose end event arrives overwrites this, so
        // runs a stop kept from starting keep it.
        mark_failed(o, "not run");
        out.ends[k].reason = "not run";
        if (std::string why = bench::check(runs[k]); !why.empty()) {
            // No plug-in call was made, so calls is 0 and the time is NaN, as RunEnd has it before
            // the first call.
            out.ends[k] = {RunEnd::Kind::refused, why, false, 0, std::numeric_limits<double>::quiet_NaN()};
            mark_failed(o, std::move(why));
            o.worst_window_efficiency = std::numeric_limits<double>::quiet_NaN();
            if (events.end) events.end(k, o, out.ends[k]);
        } else {
            started.push_back(k);
        }
    }
    // Nothing to start: no child is made, no stop signal is held, and stopped_by stays 0.
    if (started.empty()) return out;

    // Each child's bytes are built only when its run starts; it reports progress only when the
    // caller asked for progress.
    const ChildJobs jobs{kClosedLoopBody, [&](std::size_t run) {
                             const std::size_t k = started[run];
                             return closed_loop_data(runs[k], static_cast<bool>(events.progress), work, k);
                         }};
    ChildEvents child_events;
    if (events.progress) {
        child_events.progress = [&](std::size_t run, double done) { events.progress(started[run], done); };
    }
    child_events.result = [&](std::size_t run, bench::RunResult&& result) {
        sweep::SweepOutcome& o = out.outcomes[started[run]];
        o.result = std::move(result);
        sweep::classify(o);
        if (events.result) events.result(started[run], o);
    };
    child_events.note = [&](std::size_t run, const std::string& text) {
        if (events.note) events.note(started[run], inputs::with_original_names(text));
    };
    child_events.end = [&](std::size_t run, const RunEnd& end) {
        const std::size_t k = started[run];
        sweep::SweepOutcome& o = out.outcomes[k];
        out.ends[k] = end;
        o.plugin_calls = end.calls;
        o.t_reached_s = end.t_s;
        // A run that sent its figures and then crashed keeps its classified figures but is still
        // marked failed; only a run that never sent them loses its worst window efficiency to NaN.
        if (end.kind != RunEnd::Kind::finished || !end.has_result) {
            mark_failed(o, inputs::with_original_names(failure_note(end)));
            if (!end.has_result) o.worst_window_efficiency = std::numeric_limits<double>::quiet_NaN();
        }
        if (events.end) events.end(k, o, end);
    };
    // Held for as long as the children run, so that a stop ends the runs and the ends still reach
    // the caller.
    const platform::StopSignals stop_signals;
    out.stopped_by =
        run_in_children(started.size(), jobs, {jobs_or_default(limits.jobs), limits.timeout_s}, child_events);
    return out;
}

}  // namespace mppt::runner

#include "compare/compare_runner.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

#include "compare/power_wire.hpp"
#include "isolate/child_runs.hpp"
#include "loop/closed_loop.hpp"
#include "report/file_sha256.hpp"

namespace mppt::compare {

namespace {

// Column labels: the file names, with a number added where two entries
// would otherwise look alike.
std::vector<std::string> column_names(const std::vector<PluginEntry>& entries) {
    std::vector<std::string> names;
    for (const PluginEntry& e : entries) names.push_back(e.path.filename().string());
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (std::count(names.begin(), names.end(), names[k]) < 2) continue;
        const std::string shared = names[k];
        int n = 0;
        for (std::size_t j = k; j < names.size(); ++j) {
            if (names[j] == shared) names[j] = shared + "#" + std::to_string(++n);
        }
    }
    return names;
}

void fail(CompareRun& r, std::string why) {
    r.outcome.status = sweep::RunStatus::failed;
    r.outcome.note = std::move(why);
}

}  // namespace

bench::RunSettings settings_for(const bench::RunSettings& base, const PluginEntry& entry) {
    bench::RunSettings s = base;
    s.plugin = entry.path;
    if (entry.step_v) s.step_v = *entry.step_v;
    if (entry.period_ticks) s.period_ticks = *entry.period_ticks;
    return s;
}

Comparison run_compare(const bench::RunSettings& base, const std::vector<PluginEntry>& entries,
                       const CompareLimits& limits, const CompareDoneFn& done) {
    Comparison c;
    c.runs.resize(entries.size());
    const std::vector<std::string> names = column_names(entries);
    std::vector<std::size_t> started;  // child run number -> index in c.runs
    for (std::size_t k = 0; k < entries.size(); ++k) {
        CompareRun& r = c.runs[k];
        r.entry = entries[k];
        r.name = names[k];
        const bench::RunSettings s = settings_for(base, entries[k]);
        r.outcome.point = {s.host_step_s, s.step_v, s.period_ticks};
        fail(r, "not run");
        try {
            r.sha256 = report::file_sha256(entries[k].path);
            if (std::string why = bench::check(s); !why.empty()) throw std::invalid_argument(why);
            started.push_back(k);
        } catch (const std::exception& e) {
            fail(r, e.what());
            if (done) done(r);
        }
    }
    if (started.empty()) return c;

    const auto body = [&](std::size_t run, isolate::ChildChannel& channel) {
        const bench::RunSettings s = settings_for(base, entries[started[run]]);
        std::optional<PowerEnvelope> power;
        bench::StepFn on_step;
        if (limits.record_power) {
            power.emplace(s.profile.duration_s());
            on_step = [&power](const bench::HostStep& step) { power->add(step); };
        }
        const bench::RunResult result = bench::run_closed_loop(s, {}, on_step);
        channel.send_result(result);
        if (power) channel.send_note(encode_power(power->buckets()));
    };
    isolate::ChildEvents events;
    events.result = [&](std::size_t run, bench::RunResult&& result) {
        CompareRun& r = c.runs[started[run]];
        r.outcome.result = std::move(result);
        sweep::classify(r.outcome);
    };
    events.note = [&](std::size_t run, const std::string& text) {
        c.runs[started[run]].power = decode_power(text);
    };
    events.end = [&](std::size_t run, const isolate::RunEnd& end) {
        CompareRun& r = c.runs[started[run]];
        switch (end.kind) {
            case isolate::RunEnd::Kind::finished:
                if (!end.has_result) fail(r, "the run ended without its figures");
                break;
            case isolate::RunEnd::Kind::refused: fail(r, end.reason); break;
            case isolate::RunEnd::Kind::failed: fail(r, "the run " + end.reason); break;
            case isolate::RunEnd::Kind::interrupted: fail(r, "interrupted"); break;
        }
        if (done) done(r);
    };
    const unsigned jobs = limits.jobs > 0 ? limits.jobs : std::max(1u, std::thread::hardware_concurrency());
    c.stopped_by = isolate::run_in_children(started.size(), body, {jobs, limits.timeout_s}, events);
    return c;
}

}  // namespace mppt::compare

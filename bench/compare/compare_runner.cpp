#include "compare/compare_runner.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>

#include "compare/power_wire.hpp"
#include "inputs/input_snapshot.hpp"
#include "loop/closed_loop.hpp"
#include "paths/path_text.hpp"
#include "report/file_sha256.hpp"
#include "runner/closed_loop_runs.hpp"
#include "runner/run_wire.hpp"

namespace mppt::compare {

namespace {

// Column labels: the file names, with a number added where two entries
// would otherwise look alike.
std::vector<std::string> column_names(const std::vector<PluginEntry>& entries) {
    std::vector<std::string> names;
    for (const PluginEntry& e : entries) names.push_back(paths::text_of_path(e.path.filename()));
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

// Each child records its run's power for the plot (the run's duration is its
// data) and sends it home as a note.
constexpr char kRecordPower[] = "compare-record-power";
const bool record_power_registered = [] {
    runner::register_child_work(kRecordPower, [](std::string_view data) {
        runner::ChildWork w;
        auto power = std::make_shared<PowerEnvelope>(runner::decode_double(data));
        w.on_step = [power](const bench::HostStep& step) { power->add(step); };
        w.after = [power](runner::ChildChannel& channel) { channel.send_note(encode_power(power->buckets())); };
        return w;
    });
    return true;
}();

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
    std::vector<std::size_t> started;  // index in the runner's list -> index in c.runs
    std::vector<bench::RunSettings> settings;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        CompareRun& r = c.runs[k];
        r.entry = entries[k];
        r.name = names[k];
        const bench::RunSettings s = settings_for(base, entries[k]);
        r.outcome.point = {s.host_step_s, s.step_v, s.period_ticks};
        runner::mark_failed(r.outcome, "not run");
        try {
            r.sha256 = report::file_sha256(inputs::loaded_path(entries[k].path));
            started.push_back(k);
            settings.push_back(s);
        } catch (const std::exception& e) {
            runner::mark_failed(r.outcome, e.what());
            if (done) done(r);
        }
    }
    if (started.empty()) return c;

    runner::ChildWorkRequest work = limits.work;
    if (work.kind.empty() && limits.record_power) {
        work = {kRecordPower,
                [&](std::size_t run) { return runner::encode_double(settings[run].profile.duration_s()); }};
    }
    runner::RunEvents events;
    events.note = [&](std::size_t run, const std::string& text) { c.runs[started[run]].power = decode_power(text); };
    events.end = [&](std::size_t run, const sweep::SweepOutcome& outcome, const runner::RunEnd&) {
        CompareRun& r = c.runs[started[run]];
        r.outcome = outcome;
        if (done) done(r);
    };
    c.stopped_by = runner::run_closed_loops(settings, {limits.jobs, limits.timeout_s}, events, work).stopped_by;
    return c;
}

}  // namespace mppt::compare

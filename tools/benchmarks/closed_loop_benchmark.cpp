// Speed of the whole closed loop (plug-in call, duty mapping, plant substeps
// with the array's exact current, metrics) in host steps per second, for the
// default plant at the recommended settings, beside the cost of the bare
// plug-in call; prints both and their ratio, the shaded run's speed against
// the unshaded one and the trace's cost in wall time, and two runs advanced together against one
// after the other.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"
#include "loop/private_plugin.hpp"
#include "loop/recommended_settings.hpp"
#include "report/csv_trace.hpp"

namespace {

mppt::bench::RunSettings default_run(double duration_s) {
    mppt::bench::RunSettings s;
    s.plugin = MPPT_PLUGIN_PATH;
    auto seq = mppt::bench::make_level_sequence({1000.0}, {25.0}, duration_s);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.host_step_s = mppt::bench::kRecommendedHostStep_s;
    s.step_v = mppt::bench::kRecommendedStep_v;
    s.period_ticks = mppt::bench::kRecommendedPeriod_ticks;
    s.settle_s = 0.2;
    return s;
}

// Runs `s` per iteration and counts its host steps.
void run_counting_host_steps(benchmark::State& state, const mppt::bench::RunSettings& s) {
    long long steps = 0;
    for (auto _ : state) {
        const mppt::bench::RunResult r = mppt::bench::run_closed_loop(s);
        benchmark::DoNotOptimize(r.total.energy_j);
        steps += r.host_steps;
    }
    state.SetItemsProcessed(steps);
    state.counters["ns_per_host_step"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One second of simulated time, 100 000 host steps at 10 us, per iteration;
// loading the plug-in's copy and the curve's set-up are included.
void BM_closed_loop(benchmark::State& state) { run_counting_host_steps(state, default_run(1.0)); }

// The same second with the module's third substring at 30 % of the light:
// the string's exact current (Newton on the substring voltages) and the
// local maximum of every step.
void BM_closed_loop_shaded(benchmark::State& state) {
    mppt::bench::RunSettings s = default_run(1.0);
    std::vector<mppt::scenario::Profile::Breakpoint> points = s.profile.breakpoints();
    for (auto& b : points) b.conditions.shading[2] = 0.3;
    s.profile = mppt::scenario::Profile(std::move(points), s.profile.duration_s());
    run_counting_host_steps(state, s);
}

// The same second with a trace row every 10 host steps (as --csv with
// --sample 1e-4) written to /dev/null, so that the disk is left out: the
// rows formatted and written on the trace's own thread (CsvTraceFile, what
// mppt_bench does), and formatted in the loop's thread as before.
// add_rows(run) makes the trace's writer, runs `run` with it as the trace
// and closes it.
template <class AddRows>
void run_traced(benchmark::State& state, AddRows add_rows) {
    mppt::bench::RunSettings s = default_run(1.0);
    s.sample_interval_s = 1e-4;
    long long steps = 0;
    for (auto _ : state) {
        add_rows([&](const mppt::bench::TraceFn& on_trace) {
            steps += mppt::bench::run_closed_loop(s, {}, {}, on_trace).host_steps;
        });
    }
    state.SetItemsProcessed(steps);
}
void BM_closed_loop_csv(benchmark::State& state) {
    run_traced(state, [](const auto& run) {
        mppt::report::CsvTraceFile trace("/dev/null");
        run([&trace](const mppt::bench::TraceSample& row) { trace.add(row); });
        trace.commit();
    });
}
void BM_closed_loop_csv_in_loop_thread(benchmark::State& state) {
    run_traced(state, [](const auto& run) {
        mppt::report::OutputFile out("/dev/null");
        mppt::report::CsvTraceWriter writer(out.stream());
        run([&writer](const mppt::bench::TraceSample& row) { writer.add(row); });
        writer.flush();
        out.commit();
    });
}

// Two independent runs on one thread, the same work both ways: one after
// the other, and together (a host step of each per pass of one per-step
// loop, run_closed_loops_together). Runs of four seconds, so that the
// set-up weighs little, at reference steps of 0.4 and 0.5 times the
// recommended one so that their paths differ. Compared in CPU time.
std::vector<mppt::bench::RunSettings> two_runs() {
    std::vector<mppt::bench::RunSettings> runs(2, default_run(4.0));
    runs[0].step_v *= 0.4;
    runs[1].step_v *= 0.5;
    return runs;
}
void BM_two_runs_in_turn(benchmark::State& state) {
    const std::vector<mppt::bench::RunSettings> runs = two_runs();
    long long steps = 0;
    for (auto _ : state) {
        for (const auto& s : runs) steps += mppt::bench::run_closed_loop(s).host_steps;
    }
    state.SetItemsProcessed(steps);
}
void BM_two_runs_together(benchmark::State& state) {
    const std::vector<mppt::bench::RunSettings> runs = two_runs();
    const std::vector<mppt::bench::LoopRun> loops{{&runs[0], {}, {}, {}}, {&runs[1], {}, {}, {}}};
    long long steps = 0;
    for (auto _ : state) {
        for (const auto& r : mppt::bench::run_closed_loops_together(loops)) steps += r.host_steps;
    }
    state.SetItemsProcessed(steps);
}

// The bare call: our plug-in through its function pointer, with inputs
// that move around a maximum so the tracker takes all of its branches.
void BM_plugin_call(benchmark::State& state) {
    mppt::bench::PrivatePlugin plugin(MPPT_PLUGIN_PATH);
    const simuser_fn fn = plugin.simuser();
    constexpr int kSamples = 1024;
    std::vector<double> v(kSamples), i(kSamples);
    for (int k = 0; k < kSamples; ++k) {
        v[k] = 26.0 + 0.4 * std::sin(k * 0.05);
        i[k] = 7.6 - 0.02 * (v[k] - 26.0) * (v[k] - 26.0);
    }
    double in[4] = {26.0, 7.6, mppt::bench::kRecommendedStep_v, mppt::bench::kRecommendedPeriod_ticks};
    double out[3];
    double t = 0.0;
    int k = 0;
    for (auto _ : state) {
        t += mppt::bench::kRecommendedHostStep_s;
        in[0] = v[k];
        in[1] = i[k];
        k = (k + 1) & (kSamples - 1);
        fn(t, mppt::bench::kRecommendedHostStep_s, in, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_closed_loop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_closed_loop_shaded)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_closed_loop_csv)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_closed_loop_csv_in_loop_thread)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_plugin_call)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_two_runs_in_turn)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_two_runs_together)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the medians to print host steps per second and the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name;
            if (name == "BM_closed_loop") {
                const auto it = run.counters.find("items_per_second");
                if (it != run.counters.end()) steps_per_s_ = it->second;
            } else if (name == "BM_closed_loop_shaded") {
                const auto it = run.counters.find("items_per_second");
                if (it != run.counters.end()) shaded_steps_per_s_ = it->second;
            } else if (name == "BM_plugin_call") {
                call_ns_ = run.GetAdjustedRealTime();
            } else if (name == "BM_closed_loop_csv") {
                csv_ms_ = run.GetAdjustedRealTime();
            } else if (name == "BM_closed_loop_csv_in_loop_thread") {
                csv_in_loop_ms_ = run.GetAdjustedRealTime();
            }
            if (name == "BM_closed_loop") plain_ms_ = run.GetAdjustedRealTime();
            if (name == "BM_two_runs_in_turn") in_turn_ms_ = run.GetAdjustedCPUTime();
            if (name == "BM_two_runs_together") together_ms_ = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (steps_per_s_ > 0.0 && call_ns_ > 0.0) {
            const double step_ns = 1e9 / steps_per_s_;
            std::printf(
                "\nclosed loop: %.2f M host steps/s (%.1f ns per host step; target >= 10 M/s)\n"
                "bare plug-in call: %.2f ns   ratio host step / plug-in call: %.1fx\n",
                1e-6 * steps_per_s_, step_ns, call_ns_, step_ns / call_ns_);
        }
        if (steps_per_s_ > 0.0 && shaded_steps_per_s_ > 0.0) {
            std::printf(
                "shaded module (3 substrings, one at 30 %%): %.2f M host steps/s, %.2f of the unshaded speed "
                "(goal >= 0.8)\n",
                1e-6 * shaded_steps_per_s_, shaded_steps_per_s_ / steps_per_s_);
        }
        if (plain_ms_ > 0.0 && csv_ms_ > 0.0 && csv_in_loop_ms_ > 0.0) {
            std::printf(
                "trace every 10 host steps, wall time against the run without it: %.2fx on the trace's thread "
                "(goal <= 1.3x), %.2fx formatted in the loop's thread\n",
                csv_ms_ / plain_ms_, csv_in_loop_ms_ / plain_ms_);
        }
        if (in_turn_ms_ > 0.0 && together_ms_ > 0.0) {
            std::printf(
                "two runs together against one after the other, on one thread: %.2fx the host steps per second\n",
                in_turn_ms_ / together_ms_);
        }
    }

private:
    double steps_per_s_ = 0.0;
    double shaded_steps_per_s_ = 0.0;
    double call_ns_ = 0.0;
    double plain_ms_ = 0.0, csv_ms_ = 0.0, csv_in_loop_ms_ = 0.0;  // wall time per run
    double in_turn_ms_ = 0.0, together_ms_ = 0.0;                  // CPU time per pair of runs
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

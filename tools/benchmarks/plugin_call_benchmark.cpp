// Cost of one simuser call through the loaded library's function pointer,
// beside the same call into an empty plug-in; prints both and their ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/plugin_library.hpp"

namespace {

// A host's call pattern: a 10 us step, period 3, and an operating point that
// wanders around a maximum so that the tracker takes all of its branches.
void call_loop(benchmark::State& state, const char* path) {
    mppt::host::PluginLibrary plugin(path);
    const simuser_fn fn = plugin.simuser();
    constexpr int kSamples = 1024;
    std::vector<double> v(kSamples), i(kSamples);
    for (int k = 0; k < kSamples; ++k) {
        v[k] = 30.0 + 0.4 * std::sin(k * 0.05);
        i[k] = 7.0 - 0.02 * (v[k] - 30.0) * (v[k] - 30.0) + 1e-3 * std::cos(k * 0.3);
    }
    double in[4] = {30.0, 7.0, 0.1, 3.0};
    double out[3];
    double t = 0.0;
    int k = 0;
    for (auto _ : state) {
        t += 1e-5;
        in[0] = v[k];
        in[1] = i[k];
        k = (k + 1) & (kSamples - 1);
        fn(t, 1e-5, in, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_controller(benchmark::State& state) { call_loop(state, MPPT_PLUGIN_PATH); }
void BM_empty_floor(benchmark::State& state) { call_loop(state, MPPT_EMPTY_PLUGIN_PATH); }

BENCHMARK(BM_controller)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_empty_floor)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median of each benchmark to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double controller = medians_["BM_controller"];
        const double floor = medians_["BM_empty_floor"];
        if (controller > 0.0 && floor > 0.0) {
            std::printf("\nsimuser call: %.2f ns   empty call (floor): %.2f ns   ratio: %.2fx (target <= 3x)\n",
                        controller, floor, controller / floor);
        }
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

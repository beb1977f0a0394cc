// Cost of the photovoltaic array model on the bench's hot paths: the current
// of every plant substep (alone, and inside a plant loop where each voltage
// depends on the last current), a change of conditions, the maximum power
// point, and the extraction.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "pv/pv_array.hpp"

namespace {

using mppt::pv::default_module;
using mppt::pv::PvArray;

// Voltages of an operating point that rides a ripple around the maximum
// power point; `swing` is the voltage change per substep.
std::vector<double> ripple(double swing) {
    std::vector<double> v(4096);
    double x = 26.3;
    for (std::size_t k = 0; k < v.size(); ++k) {
        x += swing * std::sin(0.01 * static_cast<double>(k));
        v[k] = x;
    }
    return v;
}

// The substep pattern: each call starts from the previous call's current.
// Calls are independent here, so this measures throughput.
void BM_warm_current(benchmark::State& state) {
    const auto curve = PvArray(default_module(), {}).curve({1000.0, 25.0});
    const auto v = ripple(static_cast<double>(state.range(0)) * 1e-4);
    double i = curve.current(v[0]);
    std::size_t k = 0;
    for (auto _ : state) {
        i = curve.current(v[k], i);
        k = (k + 1) & (v.size() - 1);
        benchmark::DoNotOptimize(i);
    }
    state.SetItemsProcessed(state.iterations());
}

// Latency in a plant: the array charges a capacitor that a varying load
// discharges, so every voltage depends on the previous current, as in the
// bench's power stage. Explicit Euler with a 1 us step and 470 uF.
void BM_current_in_plant_loop(benchmark::State& state) {
    const auto curve = PvArray(default_module(), {}).curve({1000.0, 25.0});
    std::vector<double> load(4096);
    for (std::size_t k = 0; k < load.size(); ++k) load[k] = 7.6 + 0.5 * std::sin(0.003 * static_cast<double>(k));
    const double dt_over_c = 1e-6 / 470e-6;
    double v = 26.3;
    double i = curve.current(v);
    std::size_t k = 0;
    for (auto _ : state) {
        v += dt_over_c * (i - load[k]);
        i = curve.current(v, i);
        k = (k + 1) & (load.size() - 1);
        benchmark::DoNotOptimize(i);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same loop with a constant load and nothing else: the floor of the
// loop's own arithmetic, to read the cost of the current beside it.
void BM_plant_loop_with_constant_current(benchmark::State& state) {
    std::vector<double> load(4096);
    for (std::size_t k = 0; k < load.size(); ++k) load[k] = 7.6 + 0.5 * std::sin(0.003 * static_cast<double>(k));
    const double dt_over_c = 1e-6 / 470e-6;
    double v = 26.3;
    double i = 7.6;
    std::size_t k = 0;
    for (auto _ : state) {
        v += dt_over_c * (i - load[k]);
        i = 7.6 + 1e-9 * v;
        k = (k + 1) & (load.size() - 1);
        benchmark::DoNotOptimize(i);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_explicit_current(benchmark::State& state) {
    const auto curve = PvArray(default_module(), {}).curve({1000.0, 25.0});
    const auto v = ripple(1e-3);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.current(v[k]));
        k = (k + 1) & (v.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_current_and_slope(benchmark::State& state) {
    const auto curve = PvArray(default_module(), {}).curve({1000.0, 25.0});
    const auto v = ripple(1e-3);
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.current_and_slope(v[k]));
        k = (k + 1) & (v.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// An irradiance ramp: a new curve at every call.
void BM_curve(benchmark::State& state) {
    const PvArray array(default_module(), {});
    double g = 200.0;
    for (auto _ : state) {
        g = g < 1000.0 ? g + 0.37 : 200.0;
        benchmark::DoNotOptimize(array.curve({g, 40.0}));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_maximum_power_point(benchmark::State& state) {
    const auto curve = PvArray(default_module(), {}).curve({800.0, 45.0});
    for (auto _ : state) benchmark::DoNotOptimize(curve.maximum_power_point());
    state.SetItemsProcessed(state.iterations());
}

void BM_extraction(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PvArray(default_module(), {}));
    state.SetItemsProcessed(state.iterations());
}

// Arguments: voltage change per substep in units of 0.1 mV (1 mV, 10 mV, 0.1 V).
BENCHMARK(BM_warm_current)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_current_in_plant_loop);
BENCHMARK(BM_plant_loop_with_constant_current);
BENCHMARK(BM_explicit_current);
BENCHMARK(BM_current_and_slope);
BENCHMARK(BM_curve);
BENCHMARK(BM_maximum_power_point);
BENCHMARK(BM_extraction)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

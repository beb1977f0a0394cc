// Host steps per second of the whole closed loop with each stage model and
// with the sensor model, all in one run on one core: the switched stage at a
// 1 us host step and 20 kHz beside the averaged one at the same host step,
// and the averaged stage with the sensors of --realistic beside it without
// them, at 1 us and at the recommended 10 us. Prints the medians of seven
// interleaved repetitions and the ratios against the targets (switched
// >= 10 M host steps/s; sensors costing <= 30 %).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"
#include "loop/recommended_settings.hpp"
#include "sensors/sensor_channel.hpp"
#include "sensors/sensor_settings.hpp"

namespace {

using mppt::bench::RunSettings;

// The realistic preset's sensors (mppt_bench --realistic).
const char* const kVoltageSensor = "noise=0.02,bits=12,full-scale=60,cutoff=5000,rate=20000,delay=5e-6";
const char* const kCurrentSensor = "noise=0.02,bits=12,full-scale=20,cutoff=5000,rate=20000,delay=5e-6";

struct Case {
    std::string name;
    RunSettings settings;
    std::vector<double> steps_per_s;
};

RunSettings base(double host_step_s, double duration_s) {
    RunSettings s;
    s.plugin = MPPT_PLUGIN_PATH;
    auto seq = mppt::bench::make_level_sequence({1000.0}, {25.0}, duration_s);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.host_step_s = host_step_s;
    s.settle_s = 0.2 * duration_s;
    return s;
}

// The sensor model alone: ns per host step for both channels at host step h,
// fed a signal with the switched stage's 20 kHz ripple.
double sensor_ns_per_step(double h) {
    mppt::sensors::SensorChannel v(mppt::sensors::parse_channel(kVoltageSensor), h, 1, 0);
    mppt::sensors::SensorChannel i(mppt::sensors::parse_channel(kCurrentSensor), h, 1, 1);
    std::vector<double> ripple(1024);
    for (std::size_t k = 0; k < ripple.size(); ++k) ripple[k] = std::abs(std::fmod(k * h * 20e3, 1.0) - 0.5);
    const long n = 4000000;
    double sink = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (long k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) * h, r = ripple[static_cast<std::size_t>(k) & 1023];
        sink += v.read(t, 26.0 + r) + i.read(t, 7.6 - 0.1 * r);
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sink == 42.0) std::printf(" ");
    return 1e9 * s / static_cast<double>(n);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    std::vector<Case> cases;
    for (double h : {1e-6, 1e-5}) {
        const double duration = h * 2e6;  // two million host steps per run
        const std::string at = h == 1e-6 ? " @ 1 us" : " @ 10 us";
        RunSettings averaged = base(h, duration);
        cases.push_back({"averaged" + at, averaged, {}});
        if (h == 1e-6) {
            RunSettings switched = averaged;
            switched.stage_model = mppt::plant::StageModel::switched;
            cases.push_back({"switched 20 kHz" + at, switched, {}});
        }
        RunSettings sensed = averaged;
        sensed.sensors.voltage = mppt::sensors::parse_channel(kVoltageSensor);
        sensed.sensors.current = mppt::sensors::parse_channel(kCurrentSensor);
        cases.push_back({"averaged + sensors" + at, sensed, {}});
        if (h == 1e-5) {  // where the sensors' time goes: without the noise
            sensed.sensors.voltage.noise_sd = sensed.sensors.current.noise_sd = 0.0;
            cases.push_back({"averaged + sensors, no noise" + at, sensed, {}});
        }
    }
    for (int rep = 0; rep < 7; ++rep) {
        for (Case& c : cases) {
            const mppt::bench::RunResult r = mppt::bench::run_closed_loop(c.settings);
            c.steps_per_s.push_back(static_cast<double>(r.host_steps) / r.wall_s);
        }
    }
    std::printf("%-28s %14s %12s\n", "closed loop", "M host steps/s", "ns/step");
    for (const Case& c : cases) {
        const double m = median(c.steps_per_s);
        std::printf("%-28s %14.2f %12.1f\n", c.name.c_str(), 1e-6 * m, 1e9 / m);
    }
    auto rate = [&](std::size_t k) { return median(cases[k].steps_per_s); };
    std::printf("\nswitched / averaged at 1 us: %.2f (switched %.2f M/s; target >= 10 M/s)\n", rate(1) / rate(0),
                1e-6 * rate(1));
    std::printf(
        "sensors' cost in the loop: %.0f %% at 1 us, %.0f %% at 10 us (target <= 30 %%); this includes\n"
        "  the controller and the plant answering noisy readings differently\n",
        100.0 * (rate(0) / rate(2) - 1.0), 100.0 * (rate(3) / rate(4) - 1.0));
    std::vector<double> own1, own10;
    for (int rep = 0; rep < 5; ++rep)
        own1.push_back(sensor_ns_per_step(1e-6)), own10.push_back(sensor_ns_per_step(1e-5));
    std::printf(
        "the sensor model alone: %.1f ns per host step at 1 us (%.0f %% of an averaged loop step), "
        "%.1f ns at 10 us (%.0f %%)\n",
        median(own1), 100.0 * median(own1) * rate(0) * 1e-9, median(own10), 100.0 * median(own10) * rate(3) * 1e-9);
    return 0;
}

// Makes the example weather profile profiles/cloudy_day.csv: a synthetic
// day of broken cumulus clouds, of which a short slice is written at one row
// per second.
//
//   make_cloudy_day [OUTPUT.csv]      (standard output without an argument)
//
// Irradiance = clear-sky bell curve × cloud transmittance:
//  - clear sky: 1000 W/m² × sin(π (t − sunrise) / day length)^1.2, sunrise
//    06:00, sunset 20:00 (solar time), zero at night;
//  - transmittance: alternating clear and cloudy spells of exponentially
//    distributed length (means 45 s and 30 s); a cloud passes 25–65 % of the
//    light, with slow first-order noise inside it; each edge is a linear
//    ramp lasting 2–10 s; just after a cloud clears, light scattered from
//    its edge lifts the irradiance 5–20 % above clear sky, decaying with a
//    10 s time constant (cloud enhancement);
// Cell temperature = ambient (18 ± 6 °C, warmest at 15:00) + 25 K per
// 800 W/m², lagging the irradiance with a 300 s time constant.
//
// The whole day is simulated from midnight at 1 s steps from one fixed seed,
// so a slice is always the same part of the same day. Random numbers come
// from std::mt19937_64, whose output the C++ standard fixes, turned into
// uniform and normal variates by the code below (the standard library's
// distributions differ between implementations). Rows are rounded to 0.1
// W/m² and 0.01 °C, so the output is the same byte for byte on every
// IEEE-754 machine.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr std::uint64_t kSeed = 20261214;
constexpr double kPi = 3.14159265358979323846;

constexpr double kSunrise = 6.0 * 3600.0;
constexpr double kSunset = 20.0 * 3600.0;
constexpr double kPeak = 1000.0;

constexpr double kSliceStart = 10.5 * 3600.0;  // 10:30 solar time
constexpr int kSliceSeconds = 300;

constexpr double kMeanClear = 45.0;
constexpr double kMeanCloudy = 30.0;
constexpr double kCloudLow = 0.25, kCloudHigh = 0.65;
constexpr double kEdgeMin = 2.0, kEdgeMax = 10.0;
constexpr double kNoiseTau = 20.0, kNoiseSigma = 0.04;
constexpr double kEnhanceMin = 0.05, kEnhanceMax = 0.20, kEnhanceTau = 10.0;

constexpr double kAmbientMean = 18.0, kAmbientSwing = 6.0, kWarmest = 15.0 * 3600.0;
constexpr double kRisePer800 = 25.0, kThermalTau = 300.0;

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }  // [0, 1)
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double exponential(double mean) { return -mean * std::log(1.0 - uniform()); }
    double normal() {  // Box-Muller, one of the pair
        const double r = std::sqrt(-2.0 * std::log(1.0 - uniform()));
        return r * std::cos(2.0 * kPi * uniform());
    }

private:
    std::mt19937_64 engine_;
};

double clear_sky(double t) {
    if (t <= kSunrise || t >= kSunset) return 0.0;
    return kPeak * std::pow(std::sin(kPi * (t - kSunrise) / (kSunset - kSunrise)), 1.2);
}

double ambient(double t) { return kAmbientMean + kAmbientSwing * std::cos(2.0 * kPi * (t - kWarmest) / 86400.0); }

// Cloud transmittance as alternating spells, advanced one second at a time.
class Sky {
public:
    explicit Sky(Random& random) : random_(random) { next_switch_ = random_.exponential(kMeanClear); }

    double transmittance(double t) {
        if (t >= next_switch_) start_spell(t);
        // Slow noise inside clouds: a first-order process with a 1 s step.
        const double a = std::exp(-1.0 / kNoiseTau);
        noise_ = a * noise_ + kNoiseSigma * std::sqrt(1.0 - a * a) * random_.normal();
        const double target = cloudy_ ? std::max(0.05, cloud_level_ + noise_)
                                      : 1.0 + enhancement_ * std::exp(-(t - spell_start_) / kEnhanceTau);
        const double w = std::min(1.0, (t - spell_start_) / edge_);
        last_ = from_ + w * (target - from_);
        return last_;
    }

private:
    void start_spell(double t) {
        from_ = last_;
        cloudy_ = !cloudy_;
        spell_start_ = t;
        edge_ = random_.uniform(kEdgeMin, kEdgeMax);
        if (cloudy_) {
            cloud_level_ = random_.uniform(kCloudLow, kCloudHigh);
        } else {
            enhancement_ = random_.uniform(kEnhanceMin, kEnhanceMax);
        }
        next_switch_ = t + edge_ + random_.exponential(cloudy_ ? kMeanCloudy : kMeanClear);
    }

    Random& random_;
    bool cloudy_ = false;
    double next_switch_ = 0.0;
    double spell_start_ = -1e9;
    double edge_ = 1.0;
    double from_ = 1.0;
    double last_ = 1.0;
    double cloud_level_ = 1.0;
    double enhancement_ = 0.0;
    double noise_ = 0.0;
};

void write(std::FILE* out) {
    Random random(kSeed);
    Sky sky(random);
    double cell = ambient(0.0);
    const double decay = std::exp(-1.0 / kThermalTau);
    std::fprintf(out,
                 "# Synthetic irradiance of a day of broken cumulus clouds, %d s from 10:30 solar time,\n"
                 "# one row per second. Made by profiles/make_cloudy_day.cpp (seed %llu); see the README.\n"
                 "time_s,irradiance_w_m2,cell_temperature_c\n",
                 kSliceSeconds, static_cast<unsigned long long>(kSeed));
    const int last = static_cast<int>(kSliceStart) + kSliceSeconds;
    for (int s = 0; s <= last; ++s) {
        const double t = s;
        const double g = clear_sky(t) * sky.transmittance(t);
        const double steady = ambient(t) + kRisePer800 * g / 800.0;
        cell = decay * cell + (1.0 - decay) * steady;
        if (t >= kSliceStart) std::fprintf(out, "%d,%.1f,%.2f\n", static_cast<int>(t - kSliceStart), g, cell);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: make_cloudy_day [OUTPUT.csv]\n");
        return 2;
    }
    if (argc == 1) {
        write(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Written whole or not at all: a temporary file beside the target, then a rename.
    const std::string target = argv[1];
    const std::string temp = target + ".tmp";
    std::FILE* out = std::fopen(temp.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "make_cloudy_day: cannot create %s: %s\n", temp.c_str(), std::strerror(errno));
        return 1;
    }
    write(out);
    const bool ok = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !ok || std::rename(temp.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "make_cloudy_day: cannot write %s: %s\n", target.c_str(), std::strerror(errno));
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}

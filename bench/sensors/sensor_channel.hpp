#pragma once

#include <cstdint>
#include <vector>

#include "sensors/sensor_settings.hpp"

namespace mppt::sensors {

// One measurement channel between the plant and the plug-in, in this order:
//   1. anti-alias filter: first order, y' = (x - y) / tau, tau = 1/(2 pi f_c),
//      integrated exactly for an input that moves linearly between host steps
//      (it starts settled at the first value it sees);
//   2. sample-and-hold: samples at t = m / rate (the filter's output
//      interpolated to that instant), or one at every host step;
//   3. noise: a Gaussian of the given standard deviation added to each
//      sample (the sensor's and the converter's noise as it reaches the ADC),
//      by Marsaglia's polar method (G. Marsaglia, T. A. Bray, "A convenient
//      method for generating normal variables", SIAM Review 6(3), 1964) on
//      SplitMix64 seeded per channel: a run is reproducible, on any platform;
//   4. ADC: codes of full_scale / 2^bits, rounded to the nearest, clipped to
//      [0, 2^bits - 1] (a reading outside the range saturates);
//   5. delay: a sample reaches the plug-in `delay` after its instant, at the
//      first host step at or after that; until the first one arrives it reads 0.
// Call read() once per host step, in time order.
class SensorChannel {
public:
    // stream tells channels with the same seed apart (0 voltage, 1 current).
    SensorChannel(const ChannelSettings& settings, double host_step_s, std::uint64_t seed, std::uint64_t stream);

    // The value the plug-in reads at host-step time t_s when the plant's
    // value is x.
    double read(double t_s, double x);

    const ChannelSettings& settings() const noexcept { return c_; }

private:
    double read_with_events(double t_s, double x);
    void take_sample(double t_sample, double value);
    double convert(double value);

    ChannelSettings c_;
    bool active_;  // any stage on; otherwise read() passes the value through
    double dt_;
    // Filter: y1 = a0 y0 + a1 x1 + a2 x0 over one host step.
    bool filtering_;
    double a0_ = 1.0, a1_ = 0.0, a2_ = 0.0;
    double x_prev_ = 0.0, y_prev_ = 0.0, t_prev_ = 0.0;
    bool started_ = false;
    // Sampling.
    double next_sample_index_ = 0.0;
    double next_sample_t_ = 0.0;  // next_sample_index_ / rate
    double lsb_ = 0.0, max_code_ = 0.0;
    double gaussian();
    double uniform_pm1();  // uniform in [-1, 1)
    std::uint64_t rng_;
    bool have_spare_ = false;
    double spare_ = 0.0;
    // Samples on their way to the plug-in: a ring of (arrival time, value).
    struct Pending {
        double arrives_s;
        double value;
    };
    std::vector<Pending> ring_;  // a power of two long
    std::size_t mask_ = 0, head_ = 0, count_ = 0;
    double held_ = 0.0;
};

}  // namespace mppt::sensors

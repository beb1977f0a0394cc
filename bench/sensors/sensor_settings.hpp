#pragma once

#include <string>

namespace mppt::sensors {

// One measurement channel (the array's voltage or its current), in the
// channel's own unit U (V or A). Every stage is off at its default, and a
// channel with all stages off passes the plant's value through unchanged.
struct ChannelSettings {
    double noise_sd = 0.0;    // standard deviation of the Gaussian noise on each sample, U
    int bits = 0;             // ADC resolution; 0: no quantisation
    double full_scale = 0.0;  // ADC input range [0, full_scale], U; needed with bits
    double cutoff_hz = 0.0;   // first-order anti-alias filter's -3 dB frequency; 0: none
    double rate_hz = 0.0;     // sample-and-hold rate; 0: a sample at every host step
    double delay_s = 0.0;     // from a sample's instant to when the plug-in reads it

    bool any() const noexcept {
        return noise_sd > 0.0 || bits > 0 || cutoff_hz > 0.0 || rate_hz > 0.0 || delay_s > 0.0;
    }
    friend bool operator==(const ChannelSettings&, const ChannelSettings&) = default;
};

struct SensorSettings {
    ChannelSettings voltage;
    ChannelSettings current;
    unsigned long long seed = 1;  // of the noise; the same seed gives the same noise
};

// Empty when the channel can be simulated, else what is wrong (for a message
// that names the channel).
std::string check(const ChannelSettings& c);

// Reads "noise=SD,bits=N,full-scale=X,cutoff=HZ,rate=HZ,delay=S" (any subset,
// any order; "off" or "" for none) on top of `base`. Throws
// std::invalid_argument naming the bad key or value.
ChannelSettings parse_channel(const std::string& text, ChannelSettings base = {});
// The same settings written back in that form ("off" when none).
std::string format_channel(const ChannelSettings& c);

}  // namespace mppt::sensors

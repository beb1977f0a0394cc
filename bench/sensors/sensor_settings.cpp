/*
 * Reads, checks and writes a measurement channel's settings given as comma-separated KEY=VALUE
 * text. parse_channel starts from the settings passed in, overwrites each key given once, and
 * checks only each value on its own. check() adds the rules between values, such as bits needing a
 * full scale, for when the whole channel is known. format_channel writes the nonzero settings back
 * in a fixed key order.
 */
#include "sensors/sensor_settings.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "checks/item_list.hpp"
#include "checks/valid_range.hpp"

namespace mppt::sensors {

namespace {

// Refuses NaN and infinity along with negatives.
bool non_negative(double x) { return std::isfinite(x) && x >= 0.0; }

// The reader's own reason comes first; an infinity it accepts is then refused here.
double number(const std::string& key, const std::string& value) {
    const checks::ReadNumber read = checks::read_number(value);
    if (!read.why.empty()) throw std::invalid_argument("sensor setting '" + key + "': '" + value + "' " + read.why);
    if (!std::isfinite(read.value)) {
        throw std::invalid_argument("sensor setting '" + key + "': '" + value + "' is not a finite number");
    }
    return read.value;
}

}  // namespace

namespace {

// Each value on its own; how they go together is check()'s.
std::string value_problem(const ChannelSettings& c) {
    // The first failing field is the one reported.
    if (!non_negative(c.noise_sd)) return "noise must be zero or a positive standard deviation";
    // Also catches the -1 parse_channel stores for a bits value outside 0 to 64.
    if (c.bits < 0 || c.bits > 32) return "bits must be 0 (no quantisation) to 32";
    if (!non_negative(c.full_scale)) return "full-scale must be zero or positive";
    if (!non_negative(c.cutoff_hz)) return "cutoff must be zero (no filter) or a positive frequency in Hz";
    if (!non_negative(c.rate_hz)) return "rate must be zero (every host step) or a positive frequency in Hz";
    if (!non_negative(c.delay_s)) return "delay must be zero or a positive number of seconds";
    return {};
}

}  // namespace

std::string check(const ChannelSettings& c) {
    if (std::string why = value_problem(c); !why.empty()) return why;
    // The ADC's step is full_scale / 2^bits, so bits without a positive full scale has no step.
    if (c.bits > 0 && !(c.full_scale > 0.0)) return "an ADC of " + std::to_string(c.bits) + " bits needs a full-scale";
    // The full scale is the ADC's: without bits nothing reads it.
    if (c.bits == 0 && c.full_scale > 0.0) {
        std::ostringstream x;
        x << c.full_scale;
        return "a full-scale of " + x.str() + " without bits does nothing (it is the ADC's range); give bits=N too, "
               "or leave full-scale out";
    }
    // Bounds the pending-sample ring the channel sizes from delay times rate: a delay of 1 s at 2
    // MHz spans 2e6 samples and is refused.
    if (c.rate_hz > 0.0 && c.delay_s * c.rate_hz > 1e6) return "delay spans more than a million samples";
    return {};
}

ChannelSettings parse_channel(const std::string& text, ChannelSettings c) {
    // Empty or "off" discards the settings passed in and returns the defaults.
    if (text.empty() || text == "off") return ChannelSettings{};
    std::vector<std::string> keys_given;
    for (const std::string& item : checks::list_items(text)) {
        const auto eq = item.find('=');
        if (eq == std::string::npos) {
            throw std::invalid_argument("sensor setting '" + item +
                                        "' is not KEY=VALUE (keys: noise, bits, full-scale, cutoff, rate, delay)");
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        // Keys are compared exactly, so a repeat is caught only when spelled the same way.
        if (std::find(keys_given.begin(), keys_given.end(), key) != keys_given.end()) {
            throw std::invalid_argument("sensor setting '" + key + "' is given twice; give it once");
        }
        keys_given.push_back(key);
        const double x = number(key, value);
        if (key == "noise") {
            c.noise_sd = x;
        } else if (key == "bits") {
            if (x != std::floor(x)) throw std::invalid_argument("sensor setting 'bits': '" + value + "' is not whole");
            // Values beyond 0 to 64 become -1 so the cast stays in range; value_problem then
            // refuses them, and 33 to 64 as well.
            c.bits = x < 0.0 || x > 64.0 ? -1 : static_cast<int>(x);
        } else if (key == "full-scale") {
            c.full_scale = x;
        } else if (key == "cutoff") {
            c.cutoff_hz = x;
        } else if (key == "rate") {
            c.rate_hz = x;
        } else if (key == "delay") {
            c.delay_s = x;
        } else {
            throw std::invalid_argument("unknown sensor setting '" + key +
                                        "' (keys: noise, bits, full-scale, cutoff, rate, delay)");
        }
    }
    // Whether the values go together (bits with a full scale) is the run's
    // check: a sweep may give the full scale by --vary v-sensor.full-scale.
    if (std::string why = value_problem(c); !why.empty()) throw std::invalid_argument("sensor: " + why);
    return c;
}

std::string format_channel(const ChannelSettings& c) {
    // full_scale is tested on its own, so a full scale alone is still written rather than reported
    // as "off".
    if (!c.any() && c.full_scale == 0.0) return "off";
    std::ostringstream out;
    out.precision(6);
    const char* sep = "";
    // Zero values are skipped, and sep puts a comma only between written items, giving for example
    // "noise=0.01,bits=12,full-scale=50".
    auto put = [&](const char* key, double x) {
        if (x != 0.0) {
            out << sep << key << '=' << x;
            sep = ",";
        }
    };
    put("noise", c.noise_sd);
    put("bits", c.bits);
    put("full-scale", c.full_scale);
    put("cutoff", c.cutoff_hz);
    put("rate", c.rate_hz);
    put("delay", c.delay_s);
    return out.str();
}

}  // namespace mppt::sensors

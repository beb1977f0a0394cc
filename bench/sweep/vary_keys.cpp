#include "sweep/vary_keys.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "loop/run_ranges.hpp"
#include "plant/boost_ranges.hpp"
#include "sensors/sensor_ranges.hpp"

namespace mppt::sweep {

namespace {

using bench::RunSettings;
using sensors::ChannelSettings;

// A key of a measurement channel: `member` of s.sensors.`channel`.
#define MPPT_CHANNEL_KEY(name, column, unit, range, whole, channel, member)                    \
    VaryKey {                                                                                  \
        name, column, unit, range, whole,                                                      \
            [](RunSettings& s, double x) {                                                     \
                s.sensors.channel.member = static_cast<decltype(ChannelSettings::member)>(x);  \
            },                                                                                 \
            [](const RunSettings& s) { return static_cast<double>(s.sensors.channel.member); } \
    }

const std::array kKeys = {
    VaryKey{"host-step", "host_step_s", "s", bench::kHostStepRange, false,
            [](RunSettings& s, double x) { s.host_step_s = x; }, [](const RunSettings& s) { return s.host_step_s; }},
    VaryKey{"step", "step_v", "V", bench::kReferenceStepRange, false, [](RunSettings& s, double x) { s.step_v = x; },
            [](const RunSettings& s) { return s.step_v; }},
    VaryKey{"period", "period_ticks", "ticks", bench::kTrackingPeriodRange, false,
            [](RunSettings& s, double x) { s.period_ticks = x; }, [](const RunSettings& s) { return s.period_ticks; }},
    VaryKey{"settle", "settle_s", "s", bench::kSettlingTimeRange, false,
            [](RunSettings& s, double x) { s.settle_s = x; }, [](const RunSettings& s) { return s.settle_s; }},
    VaryKey{"conditions-interval", "conditions_interval_s", "s", bench::kConditionsIntervalRange, false,
            [](RunSettings& s, double x) { s.conditions_interval_s = x; },
            [](const RunSettings& s) { return s.conditions_interval_s; }},
    VaryKey{"inductance", "inductance_h", "H", plant::kInductanceRange, false,
            [](RunSettings& s, double x) { s.boost.inductance_h = x; },
            [](const RunSettings& s) { return s.boost.inductance_h; }},
    VaryKey{"inductor-resistance", "inductor_resistance_ohm", "ohm", plant::kInductorResistanceRange, false,
            [](RunSettings& s, double x) { s.boost.inductor_resistance_ohm = x; },
            [](const RunSettings& s) { return s.boost.inductor_resistance_ohm; }},
    VaryKey{"capacitance", "capacitance_f", "F", plant::kCapacitanceRange, false,
            [](RunSettings& s, double x) { s.boost.capacitance_f = x; },
            [](const RunSettings& s) { return s.boost.capacitance_f; }},
    VaryKey{"bus-voltage", "bus_voltage_v", "V", plant::kBusVoltageRange, false,
            [](RunSettings& s, double x) { s.boost.bus_voltage_v = x; },
            [](const RunSettings& s) { return s.boost.bus_voltage_v; }},
    VaryKey{"duty-min", "duty_min", "", plant::kDutyCycleRange, false,
            [](RunSettings& s, double x) { s.boost.duty_min = x; },
            [](const RunSettings& s) { return s.boost.duty_min; }},
    VaryKey{"duty-max", "duty_max", "", plant::kDutyCycleRange, false,
            [](RunSettings& s, double x) { s.boost.duty_max = x; },
            [](const RunSettings& s) { return s.boost.duty_max; }},
    VaryKey{"switching-frequency", "switching_frequency_hz", "Hz", plant::kSwitchingFrequencyRange, false,
            [](RunSettings& s, double x) { s.boost.switching_frequency_hz = x; },
            [](const RunSettings& s) { return s.boost.switching_frequency_hz; }},
    VaryKey{"diode-drop", "diode_drop_v", "V", plant::kDiodeDropRange, false,
            [](RunSettings& s, double x) { s.boost.diode_drop_v = x; },
            [](const RunSettings& s) { return s.boost.diode_drop_v; }},
    VaryKey{"switch-resistance", "switch_resistance_ohm", "ohm", plant::kSwitchResistanceRange, false,
            [](RunSettings& s, double x) { s.boost.switch_resistance_ohm = x; },
            [](const RunSettings& s) { return s.boost.switch_resistance_ohm; }},
    MPPT_CHANNEL_KEY("v-sensor.noise", "v_sensor_noise_v", "V", sensors::kVoltageNoiseRange, false, voltage, noise_sd),
    MPPT_CHANNEL_KEY("v-sensor.bits", "v_sensor_bits", "bits", sensors::kAdcBitsRange, true, voltage, bits),
    MPPT_CHANNEL_KEY("v-sensor.full-scale", "v_sensor_full_scale_v", "V", sensors::kVoltageFullScaleRange, false,
                     voltage, full_scale),
    MPPT_CHANNEL_KEY("v-sensor.cutoff", "v_sensor_cutoff_hz", "Hz", sensors::kCutoffRange, false, voltage, cutoff_hz),
    MPPT_CHANNEL_KEY("v-sensor.rate", "v_sensor_rate_hz", "Hz", sensors::kSampleRateRange, false, voltage, rate_hz),
    MPPT_CHANNEL_KEY("v-sensor.delay", "v_sensor_delay_s", "s", sensors::kSensorDelayRange, false, voltage, delay_s),
    MPPT_CHANNEL_KEY("i-sensor.noise", "i_sensor_noise_a", "A", sensors::kCurrentNoiseRange, false, current, noise_sd),
    MPPT_CHANNEL_KEY("i-sensor.bits", "i_sensor_bits", "bits", sensors::kAdcBitsRange, true, current, bits),
    MPPT_CHANNEL_KEY("i-sensor.full-scale", "i_sensor_full_scale_a", "A", sensors::kCurrentFullScaleRange, false,
                     current, full_scale),
    MPPT_CHANNEL_KEY("i-sensor.cutoff", "i_sensor_cutoff_hz", "Hz", sensors::kCutoffRange, false, current, cutoff_hz),
    MPPT_CHANNEL_KEY("i-sensor.rate", "i_sensor_rate_hz", "Hz", sensors::kSampleRateRange, false, current, rate_hz),
    MPPT_CHANNEL_KEY("i-sensor.delay", "i_sensor_delay_s", "s", sensors::kSensorDelayRange, false, current, delay_s),
    VaryKey{"sensor-seed", "sensor_seed", "", sensors::kSensorSeedRange, true,
            [](RunSettings& s, double x) { s.sensors.seed = static_cast<unsigned long long>(x); },
            [](const RunSettings& s) { return static_cast<double>(s.sensors.seed); }},
};

#undef MPPT_CHANNEL_KEY

}  // namespace

std::span<const VaryKey> vary_keys() { return kKeys; }

const VaryKey* vary_key_named(std::string_view name) {
    for (const VaryKey& k : kKeys) {
        if (k.name == name) return &k;
    }
    return nullptr;
}

const VaryKey* vary_key_of_column(std::string_view column) {
    for (const VaryKey& k : kKeys) {
        if (k.column == column) return &k;
    }
    return nullptr;
}

const VaryKey& host_step_key() { return kKeys[0]; }
const VaryKey& step_key() { return kKeys[1]; }
const VaryKey& period_key() { return kKeys[2]; }

std::string value_problem(const VaryKey& key, double value) {
    std::string why = key.range.problem(value);
    if (why.empty() && key.whole && value != std::floor(value)) {
        why = fmt::format("{} {} is not a whole number", key.range.quantity, checks::number_text(value));
    }
    return checks::at(key.name, why);
}

std::string unknown_key(std::string_view name) {
    std::string keys;
    for (const VaryKey& k : kKeys) keys += fmt::format("{}{}", keys.empty() ? "" : ", ", k.name);
    return fmt::format("unknown key '{}'; the keys are: {}", name, keys);
}

std::string describe_value(const VaryKey& key, double value) {
    return fmt::format("{}={}{}{}", key.name, checks::number_text(value), key.unit.empty() ? "" : " ", key.unit);
}

}  // namespace mppt::sweep

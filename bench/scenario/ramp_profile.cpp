#include "scenario/ramp_profile.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "pv/condition_ranges.hpp"

namespace mppt::scenario {

namespace {

// Fewer cycles for slow slopes, whose single cycle already lasts long; ten for
// the fast ones, whose cycles are short and whose η varies more.
std::vector<RampSequence> make_default_sequences() {
    return {
        {"100-500 W/m2",
         100.0,
         500.0,
         {{0.5, 2},
          {1.0, 2},
          {2.0, 3},
          {3.0, 4},
          {5.0, 6},
          {7.0, 8},
          {10.0, 10},
          {14.0, 10},
          {20.0, 10},
          {30.0, 10},
          {50.0, 10}}},
        {"300-1000 W/m2", 300.0, 1000.0, {{10.0, 10}, {14.0, 10}, {20.0, 10}, {30.0, 10}, {50.0, 10}, {100.0, 10}}},
    };
}

void require(bool ok, const std::string& what) {
    if (!ok) throw std::invalid_argument("ramp test: " + what);
}

std::string number(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

void validate(const RampTestSettings& s) {
    require(std::isfinite(s.startup_wait_s) && s.startup_wait_s >= 0.0,
            "the start-up wait must be zero or more seconds, got " + number(s.startup_wait_s));
    require(std::isfinite(s.between_sequences_s) && s.between_sequences_s >= 0.0,
            "the wait between sequences must be zero or more seconds, got " + number(s.between_sequences_s));
    require(std::isfinite(s.dwell_high_s) && s.dwell_high_s > 0.0,
            "the high dwell must be more than 0 s, got " + number(s.dwell_high_s));
    require(std::isfinite(s.dwell_low_s) && s.dwell_low_s > 0.0,
            "the low dwell must be more than 0 s, got " + number(s.dwell_low_s));
    require(pv::kCellTemperatureRange.contains(s.cell_temperature_c),
            checks::at("cell_temperature_c", pv::kCellTemperatureRange.problem(s.cell_temperature_c)));
    require(!s.sequences.empty(), "no sequences to run");
    for (const RampSequence& q : s.sequences) {
        const std::string where = "sequence '" + q.name + "': ";
        require(std::isfinite(q.low_w_m2) && q.low_w_m2 >= 0.0,
                where + "the low level must be zero or more W/m2, got " + number(q.low_w_m2));
        require(std::isfinite(q.high_w_m2) && q.high_w_m2 > q.low_w_m2,
                where + "the high level must be above the low level, got " + number(q.high_w_m2) + " W/m2");
        require(!q.slopes.empty(), where + "no slopes to run");
        for (const RampSlope& r : q.slopes) {
            require(std::isfinite(r.slope_w_m2_per_s) && r.slope_w_m2_per_s > 0.0,
                    where + "a slope must be more than 0 W/m2/s, got " + number(r.slope_w_m2_per_s));
            require(r.cycles >= 1, where + "the slope of " + number(r.slope_w_m2_per_s) +
                                       " W/m2/s needs at least one cycle, got " + std::to_string(r.cycles));
        }
    }
}

}  // namespace

std::vector<RampSequence> RampTestSettings::default_sequences() { return make_default_sequences(); }

RampTestSettings quick_ramp_settings() {
    RampTestSettings s;
    s.startup_wait_s = 5.0;
    s.between_sequences_s = 5.0;
    s.sequences = {
        {"100-500 W/m2", 100.0, 500.0, {{10.0, 1}, {50.0, 1}}},
        {"300-1000 W/m2", 300.0, 1000.0, {{30.0, 1}, {100.0, 1}}},
    };
    return s;
}

RampTest make_ramp_test(const RampTestSettings& settings) {
    validate(settings);
    const double temp = settings.cell_temperature_c;

    std::vector<Profile::Breakpoint> points;
    RampTest test;
    double t = 0.0;
    auto hold = [&](double irradiance) { points.push_back({t, {irradiance, temp}}); };

    hold(settings.sequences.front().low_w_m2);
    t += settings.startup_wait_s;
    hold(settings.sequences.front().low_w_m2);
    test.efficiency_start_s = t;

    for (std::size_t k = 0; k < settings.sequences.size(); ++k) {
        const RampSequence& q = settings.sequences[k];
        test.sequence_names.push_back(q.name);
        if (k > 0) {
            hold(q.low_w_m2);  // a step from the previous sequence's low level
            t += settings.between_sequences_s;
            hold(q.low_w_m2);
        }
        const double span = q.high_w_m2 - q.low_w_m2;
        for (const RampSlope& r : q.slopes) {
            const double ramp_s = span / r.slope_w_m2_per_s;
            const double start = t;
            for (int c = 0; c < r.cycles; ++c) {
                t += ramp_s;
                hold(q.high_w_m2);
                t += settings.dwell_high_s;
                hold(q.high_w_m2);
                t += ramp_s;
                hold(q.low_w_m2);
                t += settings.dwell_low_s;
                hold(q.low_w_m2);
            }
            test.segments.push_back({k, q.name, r.slope_w_m2_per_s, r.cycles, start, t});
        }
    }
    test.profile = Profile(std::move(points), t);
    return test;
}

}  // namespace mppt::scenario

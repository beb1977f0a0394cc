// One range per quantity: every entry point that takes the quantity (the
// command-line validator, the weather-file reader, the run settings, the
// ramp test, the model) accepts the same values and refuses the same ones in
// the same words. The expected refusals are written out by hand from the
// ranges the bench documents, not taken from the code.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "checks/valid_range.hpp"
#include "cli/range_validator.hpp"
#include "loop/run_ranges.hpp"
#include "loop/run_settings.hpp"
#include "plant/boost_parameters.hpp"
#include "plant/boost_ranges.hpp"
#include "pv/condition_ranges.hpp"
#include "pv/pv_array.hpp"
#include "scenario/ramp_profile.hpp"
#include "scenario/weather_file.hpp"

namespace {

using mppt::checks::ValidRange;

// The message of the refusal of `text` by one entry point, or "" if accepted.
using EntryPoint = std::string (*)(const std::string& text);

// Runs f and returns the what() text of any std::exception it throws, or an empty string when it
// returns normally, which is the "" means accepted contract of EntryPoint. An exception not
// derived from std::exception is not caught and ends the test.
template <typename F>
std::string refusal_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Builds a fresh CLI11 app with one double option guarded by the validator made from the shared
// range, then parses text as that option's value. A refused value throws out of parse, and its
// message is returned. The parsed value itself is never read.
std::string command_line(const ValidRange& range, const char* option, const std::string& text) {
    CLI::App app;
    double value = 0.0;
    app.add_option(option, value)->check(mppt::cli::in_range(range));
    std::vector<std::string> args{text, option};  // CLI11 takes them last to first
    return refusal_of([&] { app.parse(args); });
}

// The profile runs from a fixed point at 0 s, {800, 25}, which is inside both ranges, to c at 1 s.
// Only c can be refused, so the refusal is placed at "profile at 1 s". Conditions are written here
// as {irradiance, cell temperature}.
mppt::bench::RunSettings run_at(mppt::pv::Conditions c) {
    mppt::bench::RunSettings s;
    s.profile = mppt::scenario::Profile({{0.0, {800.0, 25.0}}, {1.0, c}}, 1.0);
    return s;
}

// The returned string is used as the refusal message as it is; the accepted cases expect it to be
// "" for valid settings.
std::string run_settings_refusal(const mppt::bench::RunSettings& s) { return mppt::bench::check(s); }

// Cell temperature.
std::string cli_temperature(const std::string& t) {
    return command_line(mppt::pv::kCellTemperatureRange, "--temperature", t);
}
// The first data row is valid, so the tested value sits on the file's third line in the third
// column, which the expected prefix "roof.csv:3: column 3" pins.
std::string weather_row_temperature(const std::string& t) {
    std::istringstream in("time_s,irradiance_w_m2,cell_temperature_c\n0,500,25\n1,500," + t + "\n");
    return refusal_of([&] { mppt::scenario::parse_weather_csv(in, "roof.csv"); });
}
// The file has no temperature column, so the value reaches the reader only as the default passed
// after the file name, converted with std::stod first. The refusal is then named after
// default_cell_temperature_c rather than a row.
std::string weather_default_temperature(const std::string& t) {
    std::istringstream in("time_s,irradiance_w_m2\n0,500\n1,500\n");
    return refusal_of([&] { mppt::scenario::parse_weather_csv(in, "roof.csv", {std::stod(t)}); });
}
std::string run_settings_temperature(const std::string& t) {
    return run_settings_refusal(run_at({500.0, std::stod(t)}));
}
// Only cell_temperature_c is changed from the default ramp-test settings, so a refusal can come
// only from it.
std::string ramp_test_temperature(const std::string& t) {
    mppt::scenario::RampTestSettings s;
    s.cell_temperature_c = std::stod(t);
    return refusal_of([&] { mppt::scenario::make_ramp_test(s); });
}
// The array is built from the default module with an empty second argument. curve is asked for at
// 500 W/m2 and its result is discarded, since only a throw matters.
std::string model_temperature(const std::string& t) {
    const mppt::pv::PvArray array(mppt::pv::default_module(), {});
    return refusal_of([&] { (void)array.curve({500.0, std::stod(t)}); });
}

// Irradiance.
std::string cli_irradiance(const std::string& g) { return command_line(mppt::pv::kIrradianceRange, "--irradiance", g); }
std::string weather_row_irradiance(const std::string& g) {
    std::istringstream in("time_s,irradiance_w_m2\n0,500\n1," + g + "\n");
    return refusal_of([&] { mppt::scenario::parse_weather_csv(in, "roof.csv"); });
}
std::string run_settings_irradiance(const std::string& g) { return run_settings_refusal(run_at({std::stod(g), 25.0})); }
std::string model_irradiance(const std::string& g) {
    const mppt::pv::PvArray array(mppt::pv::default_module(), {});
    return refusal_of([&] { (void)array.curve({std::stod(g), 25.0}); });
}

// Host step and the stage's duty-cycle limits.
std::string cli_host_step(const std::string& h) { return command_line(mppt::bench::kHostStepRange, "--host-step", h); }
// Starts from settings that pass, then changes only the host step, so any refusal is about it.
std::string run_settings_host_step(const std::string& h) {
    mppt::bench::RunSettings s = run_at({500.0, 25.0});
    s.host_step_s = std::stod(h);
    return run_settings_refusal(s);
}
std::string cli_duty_max(const std::string& d) { return command_line(mppt::plant::kDutyCycleRange, "--duty-max", d); }
// Default boost parameters with only duty_max changed. check's string is the whole message, with
// no context prefix, so the expected text starts at "duty_max: ".
std::string plant_duty_max(const std::string& d) {
    mppt::plant::BoostParameters p;
    p.duty_max = std::stod(d);
    return mppt::plant::check(p);
}
// The same duty_max check reached through the run settings, where the expected message gains a
// "boost: " prefix before "duty_max: ".
std::string run_settings_duty_max(const std::string& d) {
    mppt::bench::RunSettings s = run_at({500.0, 25.0});
    s.boost.duty_max = std::stod(d);
    return run_settings_refusal(s);
}

// One probe: which entry point (for the failure trace), the function that tries it, the value as
// text, and what its message must contain.
struct Case {
    const char* entry_point;
    EntryPoint refuse;
    const char* value;
    std::string expected;  // "" for accepted; else a part of the message
};

// The common tail of every temperature refusal. Each case builds its full expectation as where +
// "cell temperature " + value + this tail; for the command line and 300 that is "--temperature:
// cell temperature 300 °C is out of range: ...". The value must appear as the test wrote it, so
// entry points that received a double must still print 298.15 and -100.5 in that same form.
const std::string kTemperatureRefused =
    " °C is out of range: it must be from -100 to 200 °C; the PV model holds only "
    "there; give it in °C, not in kelvin";

// Six entry points, each tried with seven values: the two ends and 25, which show both ends are
// included, and four values just or well outside. That makes 42 cases in all.
std::vector<Case> temperature_cases() {
    const struct {
        const char* name;
        EntryPoint refuse;
        std::string where;  // how the entry point names where the value was
    } entry_points[] = {
        {"--temperature", cli_temperature, "--temperature: "},
        {"weather-file row", weather_row_temperature, "roof.csv:3: column 3 (cell_temperature_c): "},
        {"weather-file default", weather_default_temperature, "default_cell_temperature_c: "},
        {"run settings", run_settings_temperature, "profile at 1 s: "},
        {"ramp test", ramp_test_temperature, "ramp test: cell_temperature_c: "},
        {"PV model", model_temperature, "PV array conditions: "},
    };
    std::vector<Case> cases;
    for (const auto& e : entry_points) {
        for (const char* ok : {"-100", "25", "200"}) cases.push_back({e.name, e.refuse, ok, ""});
        for (const char* bad : {"300", "298.15", "-100.5", "200.25"}) {
            cases.push_back({e.name, e.refuse, bad, e.where + "cell temperature " + bad + kTemperatureRefused});
        }
    }
    return cases;
}

// An accepted value must give exactly "". A refused one must contain the expected text anywhere in
// its message, so an entry point may add context before the location prefix.
TEST(ValidRanges, EveryEntryPointRefusesTheSameCellTemperatures) {
    for (const Case& c : temperature_cases()) {
        SCOPED_TRACE(std::string(c.entry_point) + " at " + c.value + " °C");
        const std::string message = c.refuse(c.value);
        if (c.expected.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

// Irradiance has a physical top: 2000 W/m2, above the highest sunlight
// measured at the ground (about 1500 W/m2, cloud-edge peaks near 1800).
std::vector<Case> irradiance_cases() {
    // The tail shared by every irradiance refusal, built into each expectation as where +
    // "irradiance " + value + this tail.
    const std::string refused =
        " W/m2 is out of range: it must be from 0 to 2000 W/m2; sunlight at the ground stays "
        "below about 1500 W/m2";
    const struct {
        const char* name;
        EntryPoint refuse;
        std::string where;
    } entry_points[] = {
        {"--irradiance", cli_irradiance, "--irradiance: "},
        {"weather-file row", weather_row_irradiance, "roof.csv:3: column 2 (irradiance_w_m2): "},
        {"run settings", run_settings_irradiance, "profile at 1 s: "},
        {"PV model", model_irradiance, "PV array conditions: "},
    };
    std::vector<Case> cases;
    for (const auto& e : entry_points) {
        // 0 and 2000 are accepted, so both ends are included; -1 and 2000.5 lie just outside. Four
        // entry points with six values each give 24 cases.
        for (const char* ok : {"0", "1000", "2000"}) cases.push_back({e.name, e.refuse, ok, ""});
        for (const char* bad : {"-1", "2000.5", "1361000"}) {
            cases.push_back({e.name, e.refuse, bad, e.where + "irradiance " + bad + refused});
        }
    }
    return cases;
}

TEST(ValidRanges, EveryEntryPointRefusesTheSameIrradiances) {
    for (const Case& c : irradiance_cases()) {
        SCOPED_TRACE(std::string(c.entry_point) + " at " + c.value + " W/m2");
        const std::string message = c.refuse(c.value);
        if (c.expected.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

// The host step has only a lower bound, and it is excluded, so 0 is refused and 1e-6 accepted. The
// command line echoes the value as typed: +1e-5 is accepted with its sign, and -1e-5 is refused as
// "-1e-5". The run settings print the double they hold, so the same -1e-5 appears there as
// "-1e-05".
TEST(ValidRanges, EveryEntryPointRefusesTheSameHostStepsAndDutyLimits) {
    const std::string host_step = " s is out of range: it must be more than 0 s";
    const std::string duty = " is out of range: it must be from 0 to 1";
    const Case cases[] = {
        // Not numbers a double holds: said so, not "out of range".
        {"--host-step", cli_host_step, "inf",
         "--host-step: host step inf s is not a finite number: it must be more than 0 s"},
        {"--host-step", cli_host_step, "1e-400",
         "--host-step: host step '1e-400' underflows (it is too close to 0 for a double): it must be more than 0 s"},
        {"--host-step", cli_host_step, "1e400", "--host-step: host step '1e400' overflows"},
        {"--host-step", cli_host_step, "+1e-5", ""},
        {"--host-step", cli_host_step, "1e-6", ""},
        {"--host-step", cli_host_step, "0", "--host-step: host step 0" + host_step},
        {"--host-step", cli_host_step, "-1e-5", "--host-step: host step -1e-5" + host_step},
        {"run settings", run_settings_host_step, "1e-6", ""},
        {"run settings", run_settings_host_step, "0", "host_step_s: host step 0" + host_step},
        {"run settings", run_settings_host_step, "-1e-5", "host_step_s: host step -1e-05" + host_step},
        {"--duty-max", cli_duty_max, "1", ""},
        {"--duty-max", cli_duty_max, "1.5", "--duty-max: duty-cycle limit 1.5" + duty},
        {"plant::check", plant_duty_max, "1", ""},
        {"plant::check", plant_duty_max, "1.5", "duty_max: duty-cycle limit 1.5" + duty},
        {"run settings", run_settings_duty_max, "1.5", "boost: duty_max: duty-cycle limit 1.5" + duty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry_point) + " at " + c.value);
        const std::string message = c.refuse(c.value);
        if (c.expected.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

// Not-a-number and infinities are outside every range, even an unbounded one.
TEST(ValidRanges, NonFiniteValuesAreNeverValid) {
    // A range with a quantity and a unit but no bounds still accepts any finite double, down to
    // -1e308.
    const ValidRange any{.quantity = "reference step", .unit = "V"};
    EXPECT_TRUE(any.contains(-1e308));
    // NaN and both infinities are refused by the unbounded range and by the bounded irradiance
    // range alike; the value is streamed so that a failure shows which one.
    for (double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(any.contains(x)) << x;
        EXPECT_FALSE(mppt::pv::kIrradianceRange.contains(x)) << x;
    }
    // The problem text is the quantity, the value, the unit and "is not a finite number", with
    // infinity printed as "inf".
    EXPECT_EQ(any.problem(std::numeric_limits<double>::infinity()), "reference step inf V is not a finite number");
}

TEST(ValidRanges, DescribeEveryShapeOfRangeInWords) {
    // describe picks its wording from which bounds are set and whether each is included. Both
    // included gives "from L to H unit"; a lower bound alone gives "more than L" when excluded or
    // "L unit or more" when included; an upper bound alone gives "H unit or less" or "less than
    // H"; no bounds gives "a finite number".
    EXPECT_EQ((ValidRange{.unit = "°C", .lowest = -100, .highest = 200}.describe()), "from -100 to 200 °C");
    EXPECT_EQ((ValidRange{.unit = "s", .lowest = 0, .lowest_included = false}.describe()), "more than 0 s");
    EXPECT_EQ((ValidRange{.unit = "W/m2", .lowest = 0}.describe()), "0 W/m2 or more");
    EXPECT_EQ((ValidRange{.unit = "V", .highest = 5}.describe()), "5 V or less");
    EXPECT_EQ((ValidRange{.unit = "V", .highest = 5, .highest_included = false}.describe()), "less than 5 V");
    EXPECT_EQ((ValidRange{.lowest = 0, .highest = 1, .lowest_included = false}.describe()),
              "between 0 and 1 (included)");
    EXPECT_EQ((ValidRange{}.describe()), "a finite number");
}

}  // namespace

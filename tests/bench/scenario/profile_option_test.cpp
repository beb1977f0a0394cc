// The scenario named by one word: a ramp test or a weather file.
#include <gtest/gtest.h>

#include <string>

#include "scenario/profile_option.hpp"

namespace {

// The test covers the two ramp names, a weather-file path and a name that is neither.
TEST(ProfileOption, NamesTheRampTestsOrAWeatherFile) {
    const auto quick = mppt::scenario::profile_from_option("ramps-quick");
    ASSERT_TRUE(quick.ramp_test.has_value());
    EXPECT_EQ(quick.ramp_test->segments.size(), 4u);
    EXPECT_EQ(quick.efficiency_start_s, 5.0);
    // 246.7 s is the quick test's 5 + 136 + 5 + 140/3 + 54 = 246.667 s, shown to one decimal.
    EXPECT_EQ(quick.description, "quick ramp test, 4 slopes, 246.7 s");

    const auto full = mppt::scenario::profile_from_option("ramps");
    ASSERT_TRUE(full.ramp_test.has_value());
    EXPECT_EQ(full.ramp_test->segments.size(), 17u);
    // 17945.7 s is the default ramp test's total, 60 + 60 + 9180 + 4840/3 + 12920/7 + 4520 +
    // 2000/3 = 17945.714 s.
    EXPECT_EQ(full.description, "ramp test, 17 slopes, 17945.7 s");

    const std::string path = std::string(MPPT_PROFILES_DIR) + "/cloudy_day.csv";
    const auto weather = mppt::scenario::profile_from_option(path);
    EXPECT_FALSE(weather.ramp_test.has_value());
    // A weather file counts toward efficiency from its first instant.
    EXPECT_EQ(weather.efficiency_start_s, 0.0);
    EXPECT_EQ(weather.profile.duration_s(), 300.0);
    EXPECT_EQ(weather.description, "weather file " + path + ", 301 rows, 300.0 s");

    try {
        // A word that names no ramp test is taken as a path, so the error reports a missing file
        // and lists the accepted names.
        mppt::scenario::profile_from_option("ramp");
        ADD_FAILURE() << "accepted a misspelt name";
    } catch (const mppt::scenario::WeatherFileError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "ramp: no such file; give 'ramps', 'ramps-quick', 'passing-shadow' or the path of a weather file (.csv)");
    }
}

}  // namespace

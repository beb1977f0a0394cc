// A weather file's conditions as the PV model sees them: shading columns that
// give the string's curve two peaks, an ambient temperature that gives the
// cell temperature, and the run's header saying how.
#include <gtest/gtest.h>

#include <string>

#include "pv/faiman_model.hpp"
#include "pv/pv_array.hpp"
#include "scenario/profile_option.hpp"
#include "scratch_folder.hpp"

namespace {

using WeatherConditionsTest = ScratchFolderTest;

TEST_F(WeatherConditionsTest, AShadedSubstringInTheFileGivesTheCurveTwoPeaks) {
    // The default module (Vmp 26.3 V, Imp 7.61 A, three substrings) in full
    // sun, its third substring getting 30 % from t = 10 s on.
    const std::string path = write("shade.csv",
                                   "time_s,irradiance_w_m2,cell_temperature_c,shading_1,shading_2,shading_3\n"
                                   "0,1000,25,1,1,1\n"
                                   "10,1000,25,1,1,0.3\n");
    const mppt::scenario::NamedProfile named = mppt::scenario::profile_from_option(path);
    EXPECT_EQ(named.shading_columns, 3);
    EXPECT_EQ(named.description, "weather file " + path + ", 2 rows, 10.0 s, shading of 3 substring(s)");

    const mppt::pv::PvArray array(mppt::pv::Module{}, {1, 1});
    EXPECT_FALSE(array.needs_string_curve(named.profile.at(0.0)));
    const mppt::pv::StringCurve curve = array.string_curve(named.profile.at(10.0));
    ASSERT_EQ(curve.peaks().size(), 2u);
    // The global maximum: the two sunny substrings near their own maximum,
    // 2/3 of 26.3 V = 17.5 V less the conducting bypass diode (about
    // 0.45 V), and about 2/3 of 26.3 V × 7.61 A = 133 W less its 3.4 W.
    const mppt::pv::OperatingPoint global = curve.maximum_power_point();
    EXPECT_NEAR(global.v, 17.1, 0.6);
    EXPECT_NEAR(global.p, 130.0, 4.0);
    EXPECT_EQ(global.v, curve.peaks().front().point.v);
    // The local one: all three substrings carry about the shaded one's 30 %
    // of the current, near the full string's voltage: more than the whole
    // string at 30 % would give (0.3 × 200 W less a few per cent of
    // voltage), less than 30 % of Isc at Voc (0.3 × 8.21 A × 32.9 V = 81 W).
    const mppt::pv::OperatingPoint local = curve.peaks().back().point;
    EXPECT_GT(local.v, 24.0);
    EXPECT_GT(local.p, 55.0);
    EXPECT_LT(local.p, 81.0);
}

TEST_F(WeatherConditionsTest, AnAmbientTemperatureRunsAtTheModelsCellTemperatureAndTheHeaderSaysHow) {
    const std::string still = write("still.csv",
                                    "time_s,irradiance_w_m2,ambient_temperature_c\n"
                                    "0,800,20\n"
                                    "60,800,20\n");
    // The published coefficients: 20 + 800 / 31.84 = 45.126 °C.
    const mppt::scenario::NamedProfile published = mppt::scenario::profile_from_option(still);
    EXPECT_TRUE(published.temperature_from_file);
    EXPECT_NEAR(published.profile.at(30.0).cell_temperature_c, 45.126, 5e-4);
    EXPECT_EQ(published.description,
              "weather file " + still +
                  ", 2 rows, 60.0 s, cells by the Faiman model from the ambient temperature "
                  "(U0 25 W/m2K, U1 6.84 W s/m3K: the published ones; no wind column: 1 m/s, the NOCT wind)");

    // Scaled to a NOCT of 47.4 °C, the NOCT conditions give exactly that.
    mppt::scenario::WeatherFileOptions options;
    options.thermal = mppt::pv::faiman_for_noct(47.4);
    options.thermal_source = "scaled to the module's NOCT of 47.4 °C";
    const mppt::scenario::NamedProfile scaled = mppt::scenario::profile_from_option(still, options);
    EXPECT_NEAR(scaled.profile.at(30.0).cell_temperature_c, 47.4, 1e-12);
    // U0 + U1 = 800 / 27.4 = 29.197 W/m2K in the published ratio 25 : 6.84.
    EXPECT_EQ(
        scaled.description,
        "weather file " + still +
            ", 2 rows, 60.0 s, cells by the Faiman model from the ambient temperature "
            "(U0 22.92 W/m2K, U1 6.272 W s/m3K: scaled to the module's NOCT of 47.4 °C; no wind column: 1 m/s, the "
            "NOCT wind)");

    // A wind column is used and said to be.
    const std::string windy =
        write("windy.csv", "time,irradiance,ambient_temperature_c,wind_speed_m_s\n0,1000,25,0\n1,1000,25,0\n");
    const mppt::scenario::NamedProfile from_wind = mppt::scenario::profile_from_option(windy);
    EXPECT_DOUBLE_EQ(from_wind.profile.at(0.5).cell_temperature_c, 65.0);  // 25 + 1000 / 25
    EXPECT_TRUE(from_wind.description.ends_with("the published ones; wind from the file)"));
}

}  // namespace

// A weather table in memory (a DataFrame's columns) against the same table
// as a weather file: the same profile, and messages that name the row (from 0)
// and the column by its name.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "scenario/weather_file.hpp"
#include "scenario/weather_table.hpp"

namespace {

using mppt::scenario::parse_weather_csv;
using mppt::scenario::weather_from_table;
using mppt::scenario::WeatherFileError;
using mppt::scenario::WeatherTable;

// Tests that weather_from_table turns a table of named columns into the same profile that
// parse_weather_csv builds from equal text, and that it refuses bad tables. shaded_ambient_table
// is the shared three-row table. Each refusal test breaks one cell or the table's shape and reads
// the message through error_of. kNaN stands for a missing cell.
const double kNaN = std::nan("");

// Each inner vector is one column, in the order of the names, with rows numbered from 0. The times
// 10, 10.5 and 12 give a duration of 12 - 10 = 2 s.
WeatherTable shaded_ambient_table() {
    return {{"time_s", "irradiance_w_m2", "ambient_temperature_c", "wind_speed_m_s", "shading_1"},
            {{10.0, 10.5, 12.0}, {800.0, 650.0, 300.0}, {20.0, 21.0, 22.0}, {1.0, 3.0, 0.5}, {1.0, 0.4, 0.0}}};
}

// An accepted table returns the empty string, so any prefix check against a non-empty message
// fails for a table that should have been refused.
std::string error_of(const WeatherTable& table) {
    try {
        weather_from_table(table, "frame");
    } catch (const WeatherFileError& e) {
        return e.what();
    }
    return "";
}

TEST(WeatherTableTest, GivesTheProfileOfTheSameWeatherFile) {
    std::istringstream file(
        "time_s,irradiance_w_m2,ambient_temperature_c,wind_speed_m_s,shading_1\n"
        "10,800,20,1,1\n10.5,650,21,3,0.4\n12,300,22,0.5,0\n");
    const auto from_file = parse_weather_csv(file, "w.csv");
    const auto from_table = weather_from_table(shaded_ambient_table(), "frame");
    EXPECT_EQ(from_table.rows, 3u);
    EXPECT_EQ(from_table.first_time_s, 10.0);
    EXPECT_TRUE(from_table.has_ambient_temperature && from_table.has_wind_speed);
    EXPECT_EQ(from_table.shading_columns, 1);
    ASSERT_EQ(from_table.profile.breakpoints().size(), from_file.profile.breakpoints().size());
    EXPECT_EQ(from_table.profile.duration_s(), 2.0);
    for (std::size_t k = 0; k < from_file.profile.breakpoints().size(); ++k) {
        const auto& a = from_table.profile.breakpoints()[k];
        const auto& b = from_file.profile.breakpoints()[k];
        EXPECT_EQ(a.time_s, b.time_s);
        EXPECT_EQ(a.conditions.irradiance_w_m2, b.conditions.irradiance_w_m2);
        // Cell temperature is compared even though the table gives only ambient temperature and
        // wind, so both readers must derive it the same way.
        EXPECT_EQ(a.conditions.cell_temperature_c, b.conditions.cell_temperature_c);
        EXPECT_EQ(a.conditions.shading, b.conditions.shading);
    }
}

TEST(WeatherTableTest, RefusesABadTableNamingTheRowAndColumn) {
    struct Case {
        const char* what;
        std::size_t column, row;
        double value;
        std::string message;
    };
    // Messages are matched as prefixes, so the shading case checks only the row and the column.
    // Setting row 2 to 10.25 stays after row 0's 10 but falls before row 1's 10.5, which shows
    // each time is checked against the row just before it.
    const Case cases[] = {
        {"missing irradiance", 1, 1, kNaN, "frame row 1: column 'irradiance_w_m2': 'NaN' is not a finite number"},
        {"time going back", 0, 2, 10.25,
         "frame row 2: time 10.25 s is not after the previous row's 10.5 s on row 1; times must increase from row to "
         "row"},
        {"a repeated time", 0, 1, 10.0, "frame row 1: time 10 s is not after the previous row's 10 s on row 0"},
        {"negative wind", 3, 0, -2.0, "frame row 0: column 'wind_speed_m_s': wind speed -2 m/s is out of range"},
        {"shading past 1", 4, 2, 1.5, "frame row 2: column 'shading_1': "},
    };
    for (const Case& c : cases) {
        WeatherTable table = shaded_ambient_table();
        // The column index follows the order of the names: 0 is time, 1 irradiance, 3 wind and 4
        // shading.
        table.columns[c.column][c.row] = c.value;
        EXPECT_EQ(error_of(table).rfind(c.message, 0), 0u) << c.what << ": " << error_of(table);
    }
}

TEST(WeatherTableTest, RefusesColumnsThatDoNotMakeATable) {
    WeatherTable unequal = shaded_ambient_table();
    // Column 2 now has 2 rows, and the message measures it against time_s's 3.
    unequal.columns[2].pop_back();
    EXPECT_EQ(error_of(unequal), "frame: column 'ambient_temperature_c' has 2 rows, column 'time_s' 3");
    WeatherTable unnamed = shaded_ambient_table();
    unnamed.names.pop_back();
    EXPECT_EQ(error_of(unnamed), "frame: 4 column names for 5 columns");
    WeatherTable no_irradiance{{"time_s", "cell_temperature_c"}, {{0.0, 1.0}, {25.0, 25.0}}};
    EXPECT_EQ(error_of(no_irradiance).rfind("frame: missing column 'irradiance_w_m2'", 0), 0u);
    // With a single row there is no later time to span.
    WeatherTable one_row{{"time_s", "irradiance_w_m2"}, {{0.0}, {500.0}}};
    EXPECT_EQ(error_of(one_row), "frame: only one data row (row 0); a profile needs at least two rows to span a time");
}

}  // namespace

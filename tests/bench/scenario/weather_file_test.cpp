// The weather file reader on small files written to a temporary folder: good
// files and the profile they give, bad files and the exact message each gives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "pv/conditions.hpp"
#include "scenario/weather_file.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using mppt::scenario::read_weather_file;
using mppt::scenario::WeatherFile;
using mppt::scenario::WeatherFileError;
using mppt::scenario::WeatherFileOptions;

// Adds two helpers to the scratch folder. One reads a given content and returns its error message.
// The other gives the path that content was written to, so each expected message can be built with
// the same file name.
class WeatherFileTest : public ScratchFolderTest {
protected:
    // The message of the error that reading `content` gives, or "" if none.
    std::string error_of(const std::string& content) const {
        // Every call overwrites the same w.csv, so every message in a case table starts with the
        // one path that file() returns.
        const fs::path p = write("w.csv", content);
        // Only WeatherFileError is caught here. An exception of any other type leaves the helper,
        // and gtest reports it as a failure of the test.
        try {
            read_weather_file(p);
        } catch (const WeatherFileError& e) {
            return e.what();
        }
        // A read that succeeds returns the empty string, so a case that expected a message fails
        // and shows that message against "".
        return "";
    }

    // Builds the path without writing anything, so the case tables can spell out their expected
    // messages before error_of first writes the file.
    std::string file() const { return (dir_ / "w.csv").string(); }
};

// Two columns only: the cell temperature falls back to the default of 25 °C, and the profile
// interpolates linearly between rows. At t = 4 s, which is 0.4 of the way from 0 to 10 s, it gives
// 100 + 0.4 × 500 = 300. At t = 25 s, which is 0.75 of the way from 10 to 30 s, it gives 600 −
// 0.75 × 400 = 300.
TEST_F(WeatherFileTest, TwoColumnsGiveTheDefaultTemperatureAndLinearInterpolation) {
    const WeatherFile w = read_weather_file(write("a.csv", "time_s,irradiance_w_m2\n0,100\n10,600\n30,200\n"));
    EXPECT_EQ(w.rows, 3u);
    EXPECT_FALSE(w.has_cell_temperature);
    // first_time_s keeps the file's own first time. duration_s() is the last row's time less the
    // first one's, here 30 − 0.
    EXPECT_EQ(w.first_time_s, 0.0);
    EXPECT_EQ(w.profile.duration_s(), 30.0);
    EXPECT_DOUBLE_EQ(w.profile.at(4.0).irradiance_w_m2, 300.0);   // 100 + 0.4 × 500
    EXPECT_DOUBLE_EQ(w.profile.at(25.0).irradiance_w_m2, 300.0);  // 600 − 0.75 × 400
    EXPECT_EQ(w.profile.at(4.0).cell_temperature_c, 25.0);
}

TEST_F(WeatherFileTest, TheDefaultTemperatureIsSettable) {
    WeatherFileOptions options;
    options.default_cell_temperature_c = 45.0;
    // The headers "time" and "irradiance" are taken as time_s and irradiance_w_m2. With no
    // temperature column, the option replaces the 25 °C default.
    const WeatherFile w = read_weather_file(write("a.csv", "time,irradiance\n0,100\n1,200\n"), options);
    EXPECT_EQ(w.profile.at(0.5).cell_temperature_c, 45.0);
}

TEST_F(WeatherFileTest, ToleratesTheUsualVariationsOfCsv) {
    // Byte-order mark, CRLF line ends, comments and blank lines, spaces, names
    // in any case and order, a '+' sign, exponents, times not starting at 0.
    const std::string content =
        "\xEF\xBB\xBF# measured on the roof\r\n"
        "\r\n"
        " Cell_Temperature_C , TIME_S\t, Irradiance_W_m2\r\n"
        "30, 3600, 1.2e2\r\n"
        "# a gap in the logger\r\n"
        "+50.5,3610,+820\r\n"
        "40,3620.5,0\r\n";
    // Only three data rows are counted. The byte-order mark, the comment lines and the blank line
    // are skipped, and they do not split the rows.
    const WeatherFile w = read_weather_file(write("b.csv", content));
    EXPECT_EQ(w.rows, 3u);
    EXPECT_TRUE(w.has_cell_temperature);
    EXPECT_EQ(w.first_time_s, 3600.0);
    EXPECT_EQ(w.profile.duration_s(), 20.5);
    // Breakpoint times start at 0: each one is the file time less first_time_s, so 3600, 3610 and
    // 3620.5 s become 0, 10 and 20.5 s.
    const auto& b = w.profile.breakpoints();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].time_s, 0.0);
    EXPECT_EQ(b[0].conditions.irradiance_w_m2, 120.0);
    EXPECT_EQ(b[0].conditions.cell_temperature_c, 30.0);
    EXPECT_EQ(b[1].time_s, 10.0);
    EXPECT_EQ(b[1].conditions.irradiance_w_m2, 820.0);
    EXPECT_EQ(b[1].conditions.cell_temperature_c, 50.5);
    EXPECT_EQ(b[2].time_s, 20.5);
    // Halfway from 0 to 10 s, the cell temperature is 30 + 0.5 × (50.5 − 30) = 40.25 °C.
    EXPECT_DOUBLE_EQ(w.profile.at(5.0).cell_temperature_c, 40.25);
}

// The cell temperature range of the PV model, as every refusal states it.
const std::string kCellTemperatureRange =
    "is out of range: it must be from -100 to 200 °C; the PV model holds only there; give it in °C, not in kelvin";

// The limits are inclusive. An irradiance of 0 and 2000 W/m2, and a cell temperature of −100 and
// 200 °C, are all read without error.
TEST_F(WeatherFileTest, TheEndsOfTheModelsRangesAreAccepted) {
    const WeatherFile w =
        read_weather_file(write("ends.csv", "time_s,irradiance_w_m2,cell_temperature_c\n0,0,-100\n1,2000,200\n"));
    EXPECT_EQ(w.profile.breakpoints()[0].conditions.cell_temperature_c, -100.0);
    EXPECT_EQ(w.profile.breakpoints()[1].conditions.cell_temperature_c, 200.0);
}

// A default out of range is refused as std::invalid_argument, not as WeatherFileError. Its message
// begins with the option's name, where a file's messages begin with the path and line.
TEST_F(WeatherFileTest, ADefaultTemperatureOutOfRangeIsRefused) {
    WeatherFileOptions options;
    options.default_cell_temperature_c = 300.0;
    try {
        read_weather_file(write("a.csv", "time,irradiance\n0,100\n1,200\n"), options);
        // ADD_FAILURE records the failure and lets the test go on, so a read that accepts 300 °C
        // is reported rather than passing silently.
        ADD_FAILURE() << "accepted a default of 300 °C";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "default_cell_temperature_c: cell temperature 300 °C " + kCellTemperatureRange);
    }
}

// Messages take two forms. They are "path: …" for problems of the whole file, and "path:N: …"
// where a line is at fault. Header errors and bad values in a row come before the row-count check:
// a file with a single row whose value is bad reports that value, not "only one data row".
TEST_F(WeatherFileTest, BadFilesNameTheLineAndTheProblem) {
    // This is the list of accepted columns that the reader repeats in its empty-file, header and
    // unknown-column messages.
    const std::string cols =
        "time_s, irradiance_w_m2 and, optionally, cell_temperature_c or ambient_temperature_c "
        "(with wind_speed_m_s), and shading_1, shading_2, ... (one per substring)";
    const std::string f = file();
    struct Case {
        std::string content;
        std::string message;
    };
    // Some cases are worth noting. '1e999' overflows a double, so it is refused as not finite.
    // '12x' shows that the whole field must be a number. Quotes are not stripped. An alias and its
    // full name count as the same column. Equal times are refused, and the time check compares
    // with the previous data row, skipping comment lines in between.
    const Case cases[] = {
        {"", f + ": empty file; expected a header line naming the columns " + cols + ", then at least two data rows"},
        {"# just a comment\n\n",
         f + ": empty file; expected a header line naming the columns " + cols + ", then at least two data rows"},
        {"time_s,irradiance_w_m2\n", f + ": no data rows after the header on line 1"},
        {"time_s,irradiance_w_m2\n0,100\n",
         f + ": only one data row (line 2); a profile needs at least two rows to span a time"},
        {"0,100\n1,200\n", f + ":1: expected a header line naming the columns " + cols + ", found the numbers '0,100'"},
        {"time_s,irradiance_w_m2,wind_m_s\n0,1,2\n", f + ":1: unknown column 'wind_m_s'; the columns are " + cols},
        {"time_s,cell_temperature_c\n0,25\n1,25\n",
         f + ":1: missing column 'irradiance_w_m2'; the columns are " + cols},
        {"irradiance_w_m2\n100\n200\n", f + ":1: missing column 'time_s'; the columns are " + cols},
        {"time,time_s,irradiance\n", f + ":1: column 'time_s' appears twice"},
        {"time_s,,irradiance_w_m2\n", f + ":1: column 2 has no name"},
        {"time_s,irradiance_w_m2\n0,100\n1,abc\n", f + ":3: column 2 (irradiance_w_m2): 'abc' is not a finite number"},
        {"time_s,irradiance_w_m2\n0,100\n1,12x\n", f + ":3: column 2 (irradiance_w_m2): '12x' is not a finite number"},
        {"time_s,irradiance_w_m2\n0,100\n1,nan\n", f + ":3: column 2 (irradiance_w_m2): 'nan' is not a finite number"},
        {"time_s,irradiance_w_m2\n0,100\ninf,1\n", f + ":3: column 1 (time_s): 'inf' is not a finite number"},
        {"time_s,irradiance_w_m2\n0,1e999\n", f + ":2: column 2 (irradiance_w_m2): '1e999' is not a finite number"},
        {"time_s,irradiance_w_m2\n0,\"100\"\n", f + ":2: column 2 (irradiance_w_m2): '\"100\"' is not a finite number"},
        {"time_s,irradiance_w_m2\n0,100\n1,\n", f + ":3: column 2 (irradiance_w_m2) is empty"},
        {"time_s,irradiance_w_m2\n0,100,25\n", f + ":2: 3 fields, but the header on line 1 names 2 columns"},
        {"time_s,irradiance_w_m2,cell_temperature_c\n0,100,25\n1\n",
         f + ":3: 1 field, but the header on line 1 names 3 columns"},
        {"time_s,irradiance_w_m2\n0,100\n5,200\n5,300\n",
         f + ":4: time 5 s is not after the previous row's 5 s on line 3; times must increase from row to row"},
        {"time_s,irradiance_w_m2\n0,100\n5.5,200\n# x\n4,300\n",
         f + ":5: time 4 s is not after the previous row's 5.5 s on line 3; times must increase from row to row"},
        // Values outside the PV model's ranges, refused as the file is read
        // with the value as written and the range the model covers.
        {"time_s,irradiance_w_m2\n0,100\n1,-0.5\n",
         f + ":3: column 2 (irradiance_w_m2): irradiance -0.5 W/m2 is out of range: it must be from 0 to 2000 W/m2; "
             "sunlight at the ground stays below about 1500 W/m2 (short cloud-edge peaks up to about 1800)"},
        {"time_s,irradiance_w_m2,cell_temperature_c\n0,100,25\n1,100,-300\n",
         f + ":3: column 3 (cell_temperature_c): cell temperature -300 °C " + kCellTemperatureRange},
        {"time_s,irradiance_w_m2,cell_temperature_c\n0,100,25\n1,100,300\n2,100,25\n",
         f + ":3: column 3 (cell_temperature_c): cell temperature 300 °C " + kCellTemperatureRange},
        {"cell_temperature,time,irradiance\n25,0,100\n298.15,1,100\n",
         f + ":3: column 1 (cell_temperature): cell temperature 298.15 °C " + kCellTemperatureRange},
        {"time_s,irradiance_w_m2,cell_temperature_c\n0,100,200.5\n",
         f + ":2: column 3 (cell_temperature_c): cell temperature 200.5 °C " + kCellTemperatureRange},
        // Line numbers count every line, comments and blank ones too.
        {"# logger 7\n\ntime_s,irradiance_w_m2\n0,100\n\n# cloud\n1,-5\n",
         f + ":7: column 2 (irradiance_w_m2): irradiance -5 W/m2 is out of range: it must be from 0 to 2000 W/m2; "
             "sunlight at the ground stays below about 1500 W/m2 (short cloud-edge peaks up to about 1800)"},
    };
    // The cases have no names, so SCOPED_TRACE prints the content of the file that failed beside
    // the mismatched message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(error_of(c.content), c.message);
    }
}

// The shading columns are counted up to the highest one given. Each column's fraction is
// interpolated like the irradiance. Substrings beyond the last column read 1.0, which is full sun.
TEST_F(WeatherFileTest, ShadingColumnsShadeTheirSubstringsAndAreLinearBetweenRows) {
    // Columns in any order and case; substrings past the last column in full sun.
    const WeatherFile w =
        read_weather_file(write("s.csv", "Shading_2,time_s,irradiance_w_m2,shading_1\n1,0,1000,1\n0.2,10,1000,0.5\n"));
    EXPECT_EQ(w.shading_columns, 2);
    // At t = 2.5 s, a quarter of the way from 0 to 10 s, shading_1 goes from 1 toward 0.5 and
    // shading_2 goes from 1 toward 0.2.
    const auto mid = w.profile.at(2.5);
    EXPECT_DOUBLE_EQ(mid.shading[0], 0.875);  // 1 − 0.25 × 0.5
    EXPECT_DOUBLE_EQ(mid.shading[1], 0.8);    // 1 − 0.25 × 0.8
    EXPECT_EQ(mid.shading[2], 1.0);
    EXPECT_EQ(w.profile.at(10.0).shading[1], 0.2);

    // The most the model takes, each column its own substring.
    std::string header = "time_s,irradiance_w_m2", row0 = "0,500", row1 = "1,500";
    // Builds a header with every shading column the model allows. Row 0 gives column k the
    // fraction k × 0.01, written as "ke-2", so "16e-2" is 0.16. Row 1 sets every column to 1.
    for (int k = 1; k <= mppt::pv::kMaxShadedSubstrings; ++k) {
        const std::string number = std::to_string(k);
        header.append(",shading_").append(number);
        row0.append(",").append(number).append("e-2");
        row1.append(",1");
    }
    const WeatherFile all = read_weather_file(write("all.csv", header + "\n" + row0 + "\n" + row1 + "\n"));
    EXPECT_EQ(all.shading_columns, mppt::pv::kMaxShadedSubstrings);
    // The 16 entries checked here are the ones from shading_1 to shading_16, as the numbering
    // message in the next test states.
    for (std::size_t k = 0; k < 16; ++k) EXPECT_DOUBLE_EQ(all.profile.at(0.0).shading[k], 0.01 * double(k + 1));

    // A file without shading columns reports 0 of them.
    EXPECT_EQ(read_weather_file(write("none.csv", "time,irradiance\n0,1\n1,1\n")).shading_columns, 0);
}

// Shading columns must be numbered without gaps from shading_1. A gap is refused by naming the
// first missing column and the one given. Numbers that are zero, padded with a zero, above 16, or
// too long for an integer all get the numbering message, which quotes the name as written.
TEST_F(WeatherFileTest, BadShadingColumnsAreRefusedNamingTheLimit) {
    const std::string f = file();
    const std::string fraction_range =
        "is out of range: it must be from 0 to 1; the fraction of the irradiance that reaches the substring, 0 dark, "
        "1 full sun";
    // This is the text shared by every column whose number falls outside 1 to 16, from "shading_0"
    // to an 11-digit number.
    const std::string numbering =
        "shading columns are numbered from shading_1 to shading_16, the most substrings "
        "along a string that can be shaded";
    struct Case {
        std::string content;
        std::string message;
    };
    // The names are matched without regard to case. "shading_1,Shading_1" is therefore a
    // duplicate, reported under the lower-case name, and "shading_a" falls through to the
    // unknown-column message.
    const Case cases[] = {
        {"time_s,irradiance_w_m2,shading_1,shading_3\n0,1,1,1\n",
         f + ":1: column 'shading_2' is missing: shading columns are numbered from shading_1 without gaps "
             "(shading_3 is given)"},
        {"time_s,irradiance_w_m2,shading_2\n0,1,1\n",
         f + ":1: column 'shading_1' is missing: shading columns are numbered from shading_1 without gaps "
             "(shading_2 is given)"},
        {"time_s,irradiance_w_m2,shading_17\n", f + ":1: column 'shading_17': " + numbering},
        {"time_s,irradiance_w_m2,SHADING_0\n", f + ":1: column 'SHADING_0': " + numbering},
        {"time_s,irradiance_w_m2,shading_01\n", f + ":1: column 'shading_01': " + numbering},
        {"time_s,irradiance_w_m2,shading_99999999999\n", f + ":1: column 'shading_99999999999': " + numbering},
        {"time_s,irradiance_w_m2,shading_1,Shading_1\n", f + ":1: column 'shading_1' appears twice"},
        {"time_s,irradiance_w_m2,shading_a\n",
         f + ":1: unknown column 'shading_a'; the columns are time_s, irradiance_w_m2 and, optionally, "
             "cell_temperature_c or ambient_temperature_c (with wind_speed_m_s), and shading_1, shading_2, ... (one "
             "per substring)"},
        {"time_s,irradiance_w_m2,shading_1\n0,100,1\n1,100,1.2\n",
         f + ":3: column 3 (shading_1): shading fraction 1.2 " + fraction_range},
        {"time_s,shading_2,irradiance_w_m2,shading_1\n0,-0.1,100,1\n",
         f + ":2: column 2 (shading_2): shading fraction -0.1 " + fraction_range},
        {"time_s,irradiance_w_m2,shading_1\n0,100,\n", f + ":2: column 3 (shading_1) is empty"},
        {"time_s,irradiance_w_m2,shading_1\n0,100,half\n",
         f + ":2: column 3 (shading_1): 'half' is not a finite number"},
    };
    // Each case's content is traced, as in the table above, because a case is known only by its
    // file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(error_of(c.content), c.message);
    }
}

// Each row's cell temperature is the ambient temperature plus irradiance / (U0 + U1 × wind). With
// the published values and 1 m/s, the divisor is 25 + 6.84 = 31.84.
TEST_F(WeatherFileTest, AnAmbientTemperatureGivesTheCellTemperatureByTheFaimanModel) {
    // Published coefficients U0 25 W/m2K, U1 6.84 W s/m3K; without a wind
    // column, 1 m/s.
    const WeatherFile still = read_weather_file(
        write("a.csv", "time_s,irradiance_w_m2,ambient_temperature_c\n0,800,20\n10,1000,25\n20,0,-5\n"));
    EXPECT_TRUE(still.has_ambient_temperature);
    EXPECT_FALSE(still.has_wind_speed);
    EXPECT_FALSE(still.has_cell_temperature);
    // The cell temperature is computed for each row when the file is read. A row with an
    // irradiance of 0 gives a cell at exactly the ambient −5 °C.
    const auto& b = still.profile.breakpoints();
    EXPECT_DOUBLE_EQ(b[0].conditions.cell_temperature_c, 20.0 + 800.0 / 31.84);   // 45.126 °C
    EXPECT_DOUBLE_EQ(b[1].conditions.cell_temperature_c, 25.0 + 1000.0 / 31.84);  // 56.407 °C
    EXPECT_EQ(b[2].conditions.cell_temperature_c, -5.0);                          // night
    // Linear between rows, like the rest.
    EXPECT_DOUBLE_EQ(still.profile.at(5.0).cell_temperature_c,
                     0.5 * (20.0 + 800.0 / 31.84) + 0.5 * (25.0 + 1000.0 / 31.84));

    // A wind column, aliases, and coefficients of the caller's (a module's NOCT).
    WeatherFileOptions options;
    // The first value acts as U0 and the second as U1, as the next checks show. With no wind, 1000
    // / 20 gives +50 °C. At 2 m/s, 600 / (20 + 2 × 5) gives +20 °C.
    options.thermal = {20.0, 5.0};
    // Wind_Speed, time, irradiance and ambient_temperature are taken as aliases, in any order and
    // case.
    const WeatherFile windy = read_weather_file(
        write("b.csv", "Wind_Speed,time,irradiance,ambient_temperature\n0,0,1000,25\n2,1,600,30\n"), options);
    EXPECT_TRUE(windy.has_wind_speed);
    EXPECT_EQ(windy.profile.breakpoints()[0].conditions.cell_temperature_c, 75.0);  // 25 + 1000 / 20
    EXPECT_EQ(windy.profile.breakpoints()[1].conditions.cell_temperature_c, 50.0);  // 30 + 600 / (20 + 2 × 5)
}

// The header rules come first: a cell temperature and an ambient temperature cannot both be given,
// and a wind column needs an ambient one. After that come the ranges for each row: −100 to 100 °C
// for the air, and 0 m/s or more for the wind.
TEST_F(WeatherFileTest, BadAmbientAndWindColumnsAreRefused) {
    const std::string f = file();
    const std::string header = "time_s,irradiance_w_m2,ambient_temperature_c,wind_speed_m_s\n";
    struct Case {
        std::string content;
        std::string message;
    };
    // The wind message names wind_speed_m_s even when the header used the alias wind_speed. A
    // value of 293.15 is refused with a hint that it looks like kelvin.
    const Case cases[] = {
        {"time_s,irradiance_w_m2,cell_temperature_c,ambient_temperature_c\n",
         f + ":1: columns 'cell_temperature_c' and 'ambient_temperature_c' are both given; give the cell "
             "temperature, or the ambient temperature to compute it from, not both"},
        {"time_s,irradiance_w_m2,wind_speed_m_s\n0,1,1\n",
         f + ":1: column 'wind_speed_m_s' needs 'ambient_temperature_c': the wind enters only the cell temperature "
             "computed from the ambient temperature"},
        {"time_s,irradiance_w_m2,cell_temperature_c,wind_speed\n0,1,25,1\n",
         f + ":1: column 'wind_speed_m_s' needs 'ambient_temperature_c': the wind enters only the cell temperature "
             "computed from the ambient temperature"},
        {"time_s,irradiance_w_m2,ambient_temperature,ambient_temperature_c\n",
         f + ":1: column 'ambient_temperature_c' appears twice"},
        {header + "0,800,20,1\n1,800,293.15,1\n",
         f + ":3: column 3 (ambient_temperature_c): ambient temperature 293.15 °C is out of range: it must be from "
             "-100 to 100 °C; give the air temperature in °C, not in kelvin"},
        {header + "0,800,20,-1\n",
         f + ":2: column 4 (wind_speed_m_s): wind speed -1 m/s is out of range: it must be 0 m/s or more"},
        {header + "0,800,20,\n", f + ":2: column 4 (wind_speed_m_s) is empty"},
        // Sunlight that would heat the cells past the PV model's range with
        // the published coefficients (95 + 5000 / 25 = 295 °C) is no sunlight:
        // its irradiance is refused first, with its row.
        {header + "0,800,20,1\n# noon\n1,5000,95,0\n",
         f + ":4: column 2 (irradiance_w_m2): irradiance 5000 W/m2 " +
             std::string("is out of range: it must be from 0 to 2000 W/m2; sunlight at the ground stays below about "
                         "1500 W/m2 (short cloud-edge peaks up to about 1800)")},
    };
    // The same traced loop is run over the ambient and wind cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_EQ(error_of(c.content), c.message);
    }
}

// A path that cannot be opened is named together with the system's reason, here the text for a
// missing file. A directory is told apart and refused with its own message.
TEST_F(WeatherFileTest, FilesThatCannotBeReadAreNamed) {
    const fs::path missing = dir_ / "no such.csv";
    try {
        read_weather_file(missing);
        ADD_FAILURE() << "read a missing file";
    } catch (const WeatherFileError& e) {
        EXPECT_EQ(std::string(e.what()), missing.string() + ": cannot open the file (No such file or directory)");
    }
    try {
        read_weather_file(dir_);
        ADD_FAILURE() << "read a directory";
    } catch (const WeatherFileError& e) {
        EXPECT_EQ(std::string(e.what()), dir_.string() + ": is a directory; give the path of a weather file (.csv)");
    }
}

// These three inputs are refused before their lines are read. A FIFO is recognised before it is
// opened. A line longer than 4096 bytes stops the read at that line. A file above
// kMaxWeatherFile_bytes, here 256 000 000, is refused by its size alone, even though its content
// is only zero bytes.
TEST_F(WeatherFileTest, PipesOverlongLinesAndHugeFilesAreRefusedAtOnce) {
    // A FIFO without a writer would block the open for ever: refused unopened.
    const fs::path fifo = dir_ / "weather.fifo";
    // The FIFO has no writer. Opening it would block, so the reader must detect it first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path too_long = write("long.csv", "time_s,irradiance_w_m2\n0," + std::string(5000, '1') + "\n");
    const fs::path huge = dir_ / "huge.csv";
    std::ofstream(huge).close();
    // One byte over the limit is enough. The message reports the exact size and the limit in
    // decimal megabytes.
    fs::resize_file(huge, mppt::scenario::kMaxWeatherFile_bytes + 1);  // sparse: no disk used
    struct Case {
        fs::path path;
        std::string message;
    } cases[] = {
        {fifo, fifo.string() + ": is a FIFO (named pipe); give a weather file (.csv) saved on disk"},
        {too_long, too_long.string() + ":2: the line is longer than 4096 bytes; is this a weather file "
                                       "(time_s,irradiance_w_m2,... per line)?"},
        {huge, huge.string() + ": the file has 256000001 bytes, more than the 256 MB a weather file may have; "
                               "resample it to fewer rows"},
    };
    for (const Case& c : cases) {
        try {
            read_weather_file(c.path);
            ADD_FAILURE() << "read " << c.path;
        } catch (const WeatherFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A line of exactly the limit is still read.
    const std::string row = "0,100" + std::string(4096 - 5 - 2, ' ') + "\r";
    ASSERT_EQ(row.size(), 4096u - 1);
    // Both rows are read, so the spaces after 100 are ignored and the value on the edge line is
    // kept.
    EXPECT_EQ(read_weather_file(write("edge.csv", "time_s,irradiance_w_m2\n" + row + "\n1,100\n")).rows, 2u);
}

// MPPT_PROFILES_DIR is a build definition giving the folder of the example profiles. The test
// reads the cloudy-day file from it.
TEST(ExampleProfile, CloudyDayLoads) {
    const WeatherFile w = read_weather_file(fs::path(MPPT_PROFILES_DIR) / "cloudy_day.csv");
    // Five minutes at one row per second, with the cell temperature given.
    EXPECT_EQ(w.rows, 301u);
    // 301 rows at one second apart cover 300 s from the first row to the last.
    EXPECT_EQ(w.profile.duration_s(), 300.0);
    EXPECT_TRUE(w.has_cell_temperature);
    // lo starts far above any irradiance and hi starts at 0, so the first breakpoint sets both.
    double lo = 1e9, hi = 0.0;
    for (const auto& b : w.profile.breakpoints()) {
        lo = std::min(lo, b.conditions.irradiance_w_m2);
        hi = std::max(hi, b.conditions.irradiance_w_m2);
        EXPECT_GT(b.conditions.cell_temperature_c, 10.0);
        EXPECT_LT(b.conditions.cell_temperature_c, 70.0);
    }
    // Mid-morning clear sky is about 820 W/m²; clouds take off much of it,
    // and light scattered from cloud edges adds up to a fifth.
    EXPECT_LT(lo, 500.0);
    EXPECT_GT(hi, 800.0);
    // The highest value must stay under 1.2 × 1000 W/m2: the cloud-edge gain of up to a fifth,
    // taken on a bound of 1000.
    EXPECT_LT(hi, 1.2 * 1000.0);
}

// This example file has both an ambient column and a wind column, and three shading columns.
TEST(ExampleProfile, ShadowWithAmbientLoads) {
    const WeatherFile w = read_weather_file(fs::path(MPPT_PROFILES_DIR) / "shadow_with_ambient.csv");
    EXPECT_EQ(w.rows, 8u);
    EXPECT_EQ(w.profile.duration_s(), 3.5);
    EXPECT_TRUE(w.has_ambient_temperature);
    EXPECT_TRUE(w.has_wind_speed);
    EXPECT_EQ(w.shading_columns, 3);
    // 28 °C air, 900 W/m2, 2 m/s: 28 + 900 / (25 + 2 × 6.84) = 51.27 °C.
    EXPECT_NEAR(w.profile.at(1.0).cell_temperature_c, 51.268, 5e-4);
    // The shadow on the first substring, then the second, then the third.
    for (std::size_t k = 0; k < 3; ++k) {
        // The times checked are 1, 2 and 3 s. At each of them, substring k + 1 is expected to be
        // at exactly 0.3.
        const double t = 1.0 + 1.0 * double(k);
        EXPECT_EQ(w.profile.at(t).shading[k], 0.3) << "substring " << k + 1 << " at " << t << " s";
    }
    // At the last time, 3.5 s, no substring is shaded.
    EXPECT_FALSE(w.profile.at(3.5).shaded());
}

}  // namespace

#pragma once

// Weather files: irradiance and, optionally, cell temperature and the shading
// of each substring over time, as comma-separated text with a header line.
//
//   # comment lines and blank lines are skipped anywhere
//   time_s,irradiance_w_m2,cell_temperature_c,shading_1,shading_2,shading_3
//   0,812.5,41.2,1,1,0.3
//   1,640.0,41.1,1,0.8,0.3
//
// Column names are matched without regard to case; time_s (or time) and
// irradiance_w_m2 (or irradiance) are required, cell_temperature_c (or
// cell_temperature) is optional, in any order, and no other column is
// accepted, so that a misspelt temperature column is an error rather than a
// silent 25 °C. Instead of the cell temperature a file may give
// ambient_temperature_c (or ambient_temperature) and, optionally,
// wind_speed_m_s (or wind_speed): each row's cell temperature is then
// computed by the Faiman model (pv/faiman_model.hpp) from its ambient
// temperature, irradiance and wind (1 m/s, the NOCT wind, without the
// column) and checked against the model's range. shading_1, shading_2, ... give the fraction of the irradiance
// that reaches substring K along a series string (as --shading does), numbered
// from 1 without gaps, at most pv::kMaxShadedSubstrings of them; substrings
// past the last column are in full sun. Times must increase from row to row;
// the profile starts at the first row's time, shifted to 0 s, and is linear
// between rows. Every value must lie in the PV model's range
// (pv/condition_ranges.hpp), checked as the file is read.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>

#include "pv/faiman_model.hpp"
#include "scenario/profile.hpp"

namespace mppt::scenario {

// A message of the form "FILE:LINE: problem" (or "FILE: problem" for the file
// as a whole); a value out of range reads
// "FILE:LINE: column N (NAME): QUANTITY VALUE UNIT is out of range: it must be RANGE".
class WeatherFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WeatherFileOptions {
    // The cell temperature of every row when the file has no temperature column.
    double default_cell_temperature_c = 25.0;
    // The thermal model's coefficients for a file with an ambient temperature,
    // and where they come from, in words for the run's header.
    pv::FaimanCoefficients thermal{};
    std::string thermal_source = "the published ones";
};

// The wind speed taken where a file with an ambient temperature has no wind
// column: the NOCT conditions' 1 m/s.
inline constexpr double kDefaultWindSpeed_m_s = pv::kNoctWind_m_s;

struct WeatherFile {
    Profile profile;  // time 0 is the first row
    std::size_t rows = 0;
    bool has_cell_temperature = false;
    bool has_ambient_temperature = false;  // the cell temperature computed from it
    bool has_wind_speed = false;
    int shading_columns = 0;    // shading_1 ... shading_N: N
    double first_time_s = 0.0;  // the first row's time as written in the file
};

// Limits that keep a wrong file (a log, a binary, /dev/zero) from being read
// for minutes: a day at one row per second is 3 MB with lines of 30 bytes.
inline constexpr std::size_t kMaxWeatherLine_bytes = 4096;
inline constexpr std::uintmax_t kMaxWeatherFile_bytes = 256'000'000;

// Reads a whole file (a regular file: devices and FIFOs are refused before
// they are opened); throws WeatherFileError and returns nothing on any fault.
WeatherFile read_weather_file(const std::filesystem::path& path, const WeatherFileOptions& options = {});

// The same from a stream; `name` stands for the file in messages.
WeatherFile parse_weather_csv(std::istream& in, const std::string& name, const WeatherFileOptions& options = {});

}  // namespace mppt::scenario

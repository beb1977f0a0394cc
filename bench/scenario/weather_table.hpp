#pragma once

// A weather table already in memory, such as a DataFrame's columns, checked
// row by row as a weather file is (weather_rows.hpp).

#include <string>
#include <vector>

#include "scenario/weather_file.hpp"

namespace mppt::scenario {

struct WeatherTable {
    std::vector<std::string> names;            // as a weather file's header names its columns
    std::vector<std::vector<double>> columns;  // columns[k][r]: row r of column k; NaN where a value is missing
};

// The table's profile. Messages read "NAME row R: column 'C': problem", R
// counted from 0 as the table's rows are; columns of unequal lengths are
// refused. Throws WeatherFileError (std::invalid_argument for bad options).
WeatherFile weather_from_table(const WeatherTable& table, const std::string& name,
                               const WeatherFileOptions& options = {});

}  // namespace mppt::scenario

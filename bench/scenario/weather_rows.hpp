#pragma once

// The checks of a weather table, whatever it was read from (a weather file's
// lines, a DataFrame's columns): the column names, then each row's numbers,
// one row at a time, into the profile. The column names, their aliases and
// what each row must hold are described in weather_file.hpp.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/valid_range.hpp"
#include "pv/condition_ranges.hpp"
#include "scenario/weather_file.hpp"

namespace mppt::scenario {

// The columns a weather table may have, in words, for messages.
inline constexpr std::string_view kWeatherColumnsHint =
    "time_s, irradiance_w_m2 and, optionally, cell_temperature_c or ambient_temperature_c (with wind_speed_m_s), "
    "and shading_1, shading_2, ... (one per substring)";

// A row as messages about it name it, asked for only when there is
// something to say, so that checking a long table costs no text.
class RowSource {
public:
    // What starts a message about this row: "FILE:12", "profile row 12".
    virtual std::string prefix() const = 0;
    // Column k's value as written ("" for an empty field).
    virtual std::string text(std::size_t k) const = 0;
    // The previous row's time as written, and how to refer to that row
    // ("line 11", "row 11"), for a time that does not increase.
    virtual std::string previous_time_text() const = 0;
    virtual std::string previous_name() const = 0;

protected:
    ~RowSource() = default;
};

class WeatherRows {
public:
    // How a message names a column: "column 2 (irradiance_w_m2)" for a file,
    // whose columns are counted, or "column 'irradiance_w_m2'".
    enum class ColumnLabels { numbered, named };

    // Checks the column names; throws WeatherFileError "AT: problem" for a
    // name that is unknown, repeated or missing, and std::invalid_argument
    // for options out of range.
    WeatherRows(const std::vector<std::string>& names, const WeatherFileOptions& options, const std::string& at,
                ColumnLabels labels);

    std::size_t columns() const noexcept { return labels_.size(); }
    std::size_t time_column() const noexcept { return *time_; }
    std::size_t rows() const noexcept { return points_.size(); }

    // One row: values[k] is column k's number (NaN when it has none).
    // Throws WeatherFileError "PREFIX: problem" for a value that is not a
    // finite number or is outside the PV model's range, and for a time that
    // is not after the previous row's.
    void add(const std::vector<double>& values, const RowSource& row);

    // The profile, shifted to start at 0 s; throws WeatherFileError
    // "WHOLE: problem" with fewer than two rows (`first_row` names the one
    // row there is: "line 2", "row 0").
    WeatherFile finish(const std::string& whole, const std::string& first_row);

private:
    [[noreturn]] static void fail(const std::string& at, const std::string& problem);
    bool read_shading_column(const std::string& name, std::string_view as_written, std::size_t k,
                             const std::string& at);
    void check_shading_numbers(const std::string& at);
    double number(const std::vector<double>& values, std::size_t k, const RowSource& row,
                  const std::optional<checks::ValidRange>& range = std::nullopt) const;
    double cell_temperature_from_weather(const std::vector<double>& values, double irradiance,
                                         const RowSource& row) const;

    WeatherFileOptions options_;
    std::vector<std::string> labels_;  // per column, as messages name it
    std::optional<std::size_t> time_, irradiance_, temperature_, ambient_, wind_;
    std::array<std::optional<std::size_t>, pv::kMaxShadedSubstrings> shading_{};
    int shading_columns_ = 0;
    std::vector<Profile::Breakpoint> points_;
};

}  // namespace mppt::scenario

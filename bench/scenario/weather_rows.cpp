/*
 * Checks a weather table in two stages and builds a time profile from it. The constructor matches
 * each header name, ignoring case, to a slot for time, irradiance, cell temperature, ambient
 * temperature, wind or a numbered shading fraction, and refuses unknown, repeated, missing or
 * conflicting columns. add() then checks one row's numbers against the PV model's ranges and that
 * time increases, and appends a breakpoint. finish() shifts the times to start at zero and moves
 * the breakpoints into a Profile. add() and finish() dereference the slots the constructor filled,
 * so they rely on its checks having passed.
 */
#include "scenario/weather_rows.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "pv/faiman_model.hpp"

namespace mppt::scenario {

namespace {

// Compared against the lowercased name, so "Shading_2" is read as shading_2 too.
constexpr std::string_view kShadingPrefix = "shading_";

// Which slot a recognised, non-shading column name fills.
enum class Column { time, irradiance, temperature, ambient, wind };

struct ColumnName {
    Column column;
    std::string_view canonical;
    std::string_view alias;
};

// Each column is accepted under its canonical name or its alias, both matched after lowercasing;
// messages quote the canonical name.
constexpr std::array<ColumnName, 5> kColumns = {{
    {Column::time, "time_s", "time"},
    {Column::irradiance, "irradiance_w_m2", "irradiance"},
    {Column::temperature, "cell_temperature_c", "cell_temperature"},
    {Column::ambient, "ambient_temperature_c", "ambient_temperature"},
    {Column::wind, "wind_speed_m_s", "wind_speed"},
}};

// Only these two must appear; cell temperature otherwise comes from the ambient temperature or
// from the default option.
bool required(Column c) { return c == Column::time || c == Column::irradiance; }

// Casts through unsigned char because std::tolower is undefined for negative values, which bytes
// above 127 give on a signed char.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Every table problem leaves as WeatherFileError "AT: problem"; being noreturn lets callers treat
// it as the end of the path.
void WeatherRows::fail(const std::string& at, const std::string& problem) {
    throw WeatherFileError(at + ": " + problem);
}

WeatherRows::WeatherRows(const std::vector<std::string>& names, const WeatherFileOptions& options,
                         const std::string& at, ColumnLabels labels)
    : options_(options) {
    // The options are checked before any column name, so bad options throw std::invalid_argument
    // even when the header is also wrong.
    if (std::string why = checks::at("default_cell_temperature_c",
                                     pv::kCellTemperatureRange.problem(options_.default_cell_temperature_c));
        !why.empty()) {
        throw std::invalid_argument(why);
    }
    // Written as a negation so that a NaN coefficient fails the comparison and is refused too.
    if (!(options_.thermal.u0_w_m2_k > 0.0 && options_.thermal.u1_w_s_m3_k >= 0.0 &&
          std::isfinite(options_.thermal.u1_w_s_m3_k))) {
        throw std::invalid_argument("thermal: the Faiman coefficients need U0 > 0 and U1 >= 0");
    }
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k].empty()) fail(at, "column " + std::to_string(k + 1) + " has no name");
        // labels_ gets one entry per column in header order, so labels_[k] matches values[k] in
        // number(); for k = 1 and "Irradiance", numbered gives "column 2 (Irradiance)" and named
        // gives "column 'Irradiance'".
        labels_.push_back(labels == ColumnLabels::numbered ? "column " + std::to_string(k + 1) + " (" + names[k] + ")"
                                                           : "column '" + names[k] + "'");
        const std::string name = lower(names[k]);
        // Shading names are tried first; a name read_shading_column does not take falls through to
        // the fixed columns and, unmatched, to the unknown-column error.
        if (read_shading_column(name, names[k], k, at)) continue;
        const ColumnName* match = nullptr;
        for (const ColumnName& c : kColumns) {
            if (name == c.canonical || name == c.alias) match = &c;
        }
        if (match == nullptr) {
            fail(at, "unknown column '" + names[k] + "'; the columns are " + std::string(kWeatherColumnsHint));
        }
        // Defaults to wind_, so the wind case needs no assignment of its own.
        std::optional<std::size_t>* slot = &wind_;
        switch (match->column) {
            case Column::time:
                slot = &time_;
                break;
            case Column::irradiance:
                slot = &irradiance_;
                break;
            case Column::temperature:
                slot = &temperature_;
                break;
            case Column::ambient:
                slot = &ambient_;
                break;
            case Column::wind:
                break;
        }
        // An alias and its canonical name fill the same slot, so "time" next to "TIME_S" is
        // reported as 'time_s' appearing twice.
        if (*slot) fail(at, "column '" + std::string(match->canonical) + "' appears twice");
        *slot = k;
    }
    for (const ColumnName& c : kColumns) {
        // given only matters for the two required columns; required() filters out the rest.
        const bool given = c.column == Column::time ? time_.has_value() : irradiance_.has_value();
        if (required(c.column) && !given) {
            fail(at, "missing column '" + std::string(c.canonical) + "'; the columns are " +
                         std::string(kWeatherColumnsHint));
        }
    }
    // The cell temperature comes either from its own column or from the Faiman model on ambient
    // temperature, never both.
    if (temperature_ && ambient_) {
        fail(at,
             "columns 'cell_temperature_c' and 'ambient_temperature_c' are both given; give the cell "
             "temperature, or the ambient temperature to compute it from, not both");
    }
    // The wind is read only inside cell_temperature_from_weather, which runs only when an ambient
    // column exists.
    if (wind_ && !ambient_) {
        fail(at,
             "column 'wind_speed_m_s' needs 'ambient_temperature_c': the wind enters only the cell "
             "temperature computed from the ambient temperature");
    }
    // Gaps can only be judged once every shading column has been seen, hence after the loop.
    check_shading_numbers(at);
}

// shading_K (K from 1, written without leading zeros) is the fraction of the
// irradiance on substring K; false for a name of another kind.
bool WeatherRows::read_shading_column(const std::string& name, std::string_view as_written, std::size_t k,
                                      const std::string& at) {
    if (!name.starts_with(kShadingPrefix)) return false;
    // name is already lowercased, so the digits are taken from that copy.
    const std::string_view digits = std::string_view(name).substr(kShadingPrefix.size());
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Refuses an empty suffix, a leading zero, an unparsable or too large number, or trailing
    // characters; "shading_x" then returns false and is reported as unknown, while "shading_01" or
    // "shading_99999999999" go on with number 0 to the range error below.
    if (digits.empty() || digits.front() == '0' || ec != std::errc() || end != digits.data() + digits.size()) {
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
        number = 0;  // shading_0, shading_01, or too many digits for an int
    }
    // The upper bound also keeps number - 1 a valid index into shading_.
    if (number < 1 || number > pv::kMaxShadedSubstrings) {
        fail(at, "column '" + std::string(as_written) + "': shading columns are numbered from shading_1 to shading_" +
                     std::to_string(pv::kMaxShadedSubstrings) +
                     ", the most substrings along a string that can be "
                     "shaded");
    }
    std::optional<std::size_t>& slot = shading_[static_cast<std::size_t>(number - 1)];
    if (slot) fail(at, "column 'shading_" + std::to_string(number) + "' appears twice");
    slot = k;
    return true;
}

void WeatherRows::check_shading_numbers(const std::string& at) {
    int last = 0;
    for (int j = 1; j <= pv::kMaxShadedSubstrings; ++j) {
        // last ends as the highest shading number given, 0 when there are none.
        if (shading_[static_cast<std::size_t>(j - 1)]) last = j;
    }
    // Every number below last must be present: shading_1 with shading_3 sets last to 3 and fails
    // at j = 2.
    for (int j = 1; j < last; ++j) {
        if (!shading_[static_cast<std::size_t>(j - 1)]) {
            fail(at, "column 'shading_" + std::to_string(j) +
                         "' is missing: shading columns are numbered from "
                         "shading_1 without gaps (shading_" +
                         std::to_string(last) + " is given)");
        }
    }
    // After this, shading_[0] to shading_[last - 1] are all set, which add() dereferences without
    // checking.
    shading_columns_ = last;
}

void WeatherRows::add(const std::vector<double>& values, const RowSource& row) {
    // Time gets no range, only a finiteness check.
    const double time = number(values, *time_, row);
    const double irradiance = number(values, *irradiance_, row, pv::kIrradianceRange);
    // Cell temperature from its own column, else computed from ambient temperature and wind, else
    // the default from the options.
    const double temperature = temperature_ ? number(values, *temperature_, row, pv::kCellTemperatureRange)
                               : ambient_   ? cell_temperature_from_weather(values, irradiance, row)
                                            : options_.default_cell_temperature_c;
    // Each value is checked before the order, so a bad number on a row is reported ahead of its
    // time; equal times are refused, so 0, 10, 10 fails on the third row.
    if (!points_.empty() && !(time > points_.back().time_s)) {
        fail(row.prefix(), "time " + row.text(*time_) + " s is not after the previous row's " +
                               row.previous_time_text() + " s on " + row.previous_name() +
                               "; times must increase from row to row");
    }
    Conditions conditions{irradiance, temperature};
    // Only the first shading_columns_ fractions are taken from the row.
    for (int j = 0; j < shading_columns_; ++j) {
        conditions.shading[static_cast<std::size_t>(j)] =
            number(values, *shading_[static_cast<std::size_t>(j)], row, pv::kShadingFractionRange);
    }
    // Times are stored as read; finish() shifts them.
    points_.push_back({time, conditions});
}

// The Faiman model's cell temperature of this row, refused with the row and
// the values it came from when it leaves the PV model's range.
double WeatherRows::cell_temperature_from_weather(const std::vector<double>& values, double irradiance,
                                                  const RowSource& row) const {
    // The ambient value is range-checked before the model uses it.
    const double ambient = number(values, *ambient_, row, pv::kAmbientTemperatureRange);
    // Without a wind column the default wind speed is used, and the message below prints that
    // number since the row has no text for it.
    const double wind = wind_ ? number(values, *wind_, row, pv::kWindSpeedRange) : kDefaultWindSpeed_m_s;
    const double cell = pv::faiman_cell_temperature_c(ambient, irradiance, wind, options_.thermal);
    if (!pv::kCellTemperatureRange.contains(cell)) {
        char value[32];
        // %.5g keeps five significant digits, so 91.2345678 prints as "91.235".
        std::snprintf(value, sizeof value, "%.5g", cell);
        const std::string from = "the cell temperature from ambient " + row.text(*ambient_) + " °C, irradiance " +
                                 row.text(*irradiance_) + " W/m2 and wind " +
                                 (wind_ ? row.text(*wind_) : checks::number_text(wind)) + " m/s by the Faiman model";
        fail(row.prefix(), checks::at(from, pv::kCellTemperatureRange.problem(cell, value)));
    }
    return cell;
}

// Column k's number, refused with the row and column unless it is finite and,
// given a range, inside it: the model's own ranges, so that a table the run
// cannot use fails here and not hours into the run.
double WeatherRows::number(const std::vector<double>& values, std::size_t k, const RowSource& row,
                           const std::optional<checks::ValidRange>& range) const {
    // A missing field arrives as NaN, so empty text is reported as empty and any other text, such
    // as "inf", as not finite.
    if (!std::isfinite(values[k])) {
        const std::string text = row.text(k);
        if (text.empty()) fail(row.prefix(), labels_[k] + " is empty");
        fail(row.prefix(), labels_[k] + ": '" + text + "' is not a finite number");
    }
    // range is unset for the time column, so only finiteness applies there.
    if (range && !range->contains(values[k])) {
        fail(row.prefix(), checks::at(labels_[k], range->problem(values[k], row.text(k))));
    }
    return values[k];
}

WeatherFile WeatherRows::finish(const std::string& whole, const std::string& first_row) {
    // The one-row case is checked first so the message can name that row.
    if (points_.size() == 1) {
        fail(whole, "only one data row (" + first_row + "); a profile needs at least two rows to span a time");
    }
    if (points_.empty()) fail(whole, "no data rows; a profile needs at least two rows to span a time");
    WeatherFile out;
    out.first_time_s = points_.front().time_s;
    // Times 3600, 3660 and 3720 become 0, 60 and 120, with first_time_s 3600.
    for (Profile::Breakpoint& p : points_) p.time_s -= out.first_time_s;
    out.rows = points_.size();
    out.has_cell_temperature = temperature_.has_value();
    out.has_ambient_temperature = ambient_.has_value();
    out.has_wind_speed = wind_.has_value();
    out.shading_columns = shading_columns_;
    // Read before points_ is moved away; after the shift the last time is the span.
    const double duration = points_.back().time_s;
    out.profile = Profile(std::move(points_), duration);
    // Puts the moved-from vector into a known empty state, so rows() reads 0 afterwards.
    points_.clear();
    return out;
}

}  // namespace mppt::scenario

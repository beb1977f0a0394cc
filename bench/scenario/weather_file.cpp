#include "scenario/weather_file.hpp"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "checks/valid_range.hpp"
#include "pv/condition_ranges.hpp"
#include "pv/faiman_model.hpp"

namespace mppt::scenario {

namespace {

constexpr std::string_view kColumnsHint =
    "time_s, irradiance_w_m2 and, optionally, cell_temperature_c or ambient_temperature_c (with wind_speed_m_s), "
    "and shading_1, shading_2, ... (one per substring)";

constexpr std::string_view kShadingPrefix = "shading_";

enum class Column { time, irradiance, temperature, ambient, wind };

struct ColumnName {
    Column column;
    std::string_view canonical;
    std::string_view alias;
};

constexpr std::array<ColumnName, 5> kColumns = {{
    {Column::time, "time_s", "time"},
    {Column::irradiance, "irradiance_w_m2", "irradiance"},
    {Column::temperature, "cell_temperature_c", "cell_temperature"},
    {Column::ambient, "ambient_temperature_c", "ambient_temperature"},
    {Column::wind, "wind_speed_m_s", "wind_speed"},
}};

bool required(Column c) { return c == Column::time || c == Column::irradiance; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = line.find(',');
        fields.push_back(trim(line.substr(0, comma)));
        if (comma == std::string_view::npos) return fields;
        line.remove_prefix(comma + 1);
    }
}

std::optional<double> parse_number(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// One line without its newline, at most kMaxWeatherLine_bytes of it kept; a
// longer line sets too_long (and its rest is not read).
bool read_line(std::istream& in, std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    std::streambuf* buf = in.rdbuf();
    for (;;) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (line.empty()) in.setstate(std::ios::eofbit);
            return !line.empty();
        }
        if (c == '\n') return true;
        if (line.size() == kMaxWeatherLine_bytes) {
            too_long = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

class Reader {
public:
    Reader(std::string name, const WeatherFileOptions& options) : name_(std::move(name)), options_(options) {}

    WeatherFile read(std::istream& in) {
        if (std::string why = checks::at("default_cell_temperature_c",
                                         pv::kCellTemperatureRange.problem(options_.default_cell_temperature_c));
            !why.empty()) {
            throw std::invalid_argument(why);
        }
        if (!(options_.thermal.u0_w_m2_k > 0.0 && options_.thermal.u1_w_s_m3_k >= 0.0 &&
              std::isfinite(options_.thermal.u1_w_s_m3_k))) {
            throw std::invalid_argument("thermal: the Faiman coefficients need U0 > 0 and U1 >= 0");
        }
        std::string line;
        std::size_t line_no = 0;
        bool too_long = false;
        while (read_line(in, line, too_long)) {
            ++line_no;
            if (too_long) {
                fail(line_no, "the line is longer than " + std::to_string(kMaxWeatherLine_bytes) +
                                  " bytes; is this a weather file (time_s,irradiance_w_m2,... per line)?");
            }
            std::string_view text = line;
            if (line_no == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            const std::string_view content = trim(text);
            if (content.empty() || content.front() == '#') continue;
            if (!header_line_) {
                read_header(content, line_no);
            } else {
                read_row(content, line_no);
            }
        }
        if (in.bad()) fail("cannot read the file past line " + std::to_string(line_no));
        return finish();
    }

private:
    [[noreturn]] void fail(const std::string& problem) const {
        throw WeatherFileError(name_ + ": " + problem);
    }
    [[noreturn]] void fail(std::size_t line_no, const std::string& problem) const {
        throw WeatherFileError(name_ + ":" + std::to_string(line_no) + ": " + problem);
    }

    void read_header(std::string_view content, std::size_t line_no) {
        const std::vector<std::string_view> names = split(content);
        if (parse_number(names.front())) {
            fail(line_no, "expected a header line naming the columns " + std::string(kColumnsHint) +
                              ", found the numbers '" + std::string(content) + "'");
        }
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k].empty()) fail(line_no, "column " + std::to_string(k + 1) + " has no name");
            const std::string name = lower(names[k]);
            if (read_shading_column(name, names[k], k, line_no)) continue;
            const ColumnName* match = nullptr;
            for (const ColumnName& c : kColumns) {
                if (name == c.canonical || name == c.alias) match = &c;
            }
            if (match == nullptr) {
                fail(line_no, "unknown column '" + std::string(names[k]) + "'; the columns are " +
                                  std::string(kColumnsHint));
            }
            std::optional<std::size_t>& slot = index_of(match->column);
            if (slot) fail(line_no, "column '" + std::string(match->canonical) + "' appears twice");
            slot = k;
        }
        for (const ColumnName& c : kColumns) {
            if (required(c.column) && !index_of(c.column)) {
                fail(line_no, "missing column '" + std::string(c.canonical) + "'; the columns are " +
                                  std::string(kColumnsHint));
            }
        }
        if (temperature_ && ambient_) {
            fail(line_no, "columns 'cell_temperature_c' and 'ambient_temperature_c' are both given; give the cell "
                          "temperature, or the ambient temperature to compute it from, not both");
        }
        if (wind_ && !ambient_) {
            fail(line_no, "column 'wind_speed_m_s' needs 'ambient_temperature_c': the wind enters only the cell "
                          "temperature computed from the ambient temperature");
        }
        check_shading_numbers(line_no);
        header_names_.assign(names.begin(), names.end());
        header_line_ = line_no;
    }

    // shading_K (K from 1, written without leading zeros) is the fraction of
    // the irradiance on substring K; false for a name of another kind.
    bool read_shading_column(const std::string& name, std::string_view as_written, std::size_t k,
                             std::size_t line_no) {
        if (!name.starts_with(kShadingPrefix)) return false;
        const std::string_view digits = std::string_view(name).substr(kShadingPrefix.size());
        int number = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (digits.empty() || digits.front() == '0' || ec != std::errc() || end != digits.data() + digits.size()) {
            if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
            number = 0;  // shading_0, shading_01, or too many digits for an int
        }
        if (number < 1 || number > pv::kMaxShadedSubstrings) {
            fail(line_no, "column '" + std::string(as_written) + "': shading columns are numbered from shading_1 to "
                              "shading_" + std::to_string(pv::kMaxShadedSubstrings) + ", the most substrings along "
                              "a string that can be shaded");
        }
        std::optional<std::size_t>& slot = shading_[static_cast<std::size_t>(number - 1)];
        if (slot) fail(line_no, "column 'shading_" + std::to_string(number) + "' appears twice");
        slot = k;
        return true;
    }

    void check_shading_numbers(std::size_t line_no) {
        int last = 0;
        for (int j = 1; j <= pv::kMaxShadedSubstrings; ++j) {
            if (shading_[static_cast<std::size_t>(j - 1)]) last = j;
        }
        for (int j = 1; j < last; ++j) {
            if (!shading_[static_cast<std::size_t>(j - 1)]) {
                fail(line_no, "column 'shading_" + std::to_string(j) + "' is missing: shading columns are numbered "
                                  "from shading_1 without gaps (shading_" + std::to_string(last) + " is given)");
            }
        }
        shading_columns_ = last;
    }

    void read_row(std::string_view content, std::size_t line_no) {
        const std::vector<std::string_view> fields = split(content);
        if (fields.size() != header_names_.size()) {
            fail(line_no, std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                              ", but the header on line " + std::to_string(header_line_) + " names " +
                              std::to_string(header_names_.size()) + " columns");
        }
        const double time = number(fields, *time_, line_no);
        const double irradiance = number(fields, *irradiance_, line_no, pv::kIrradianceRange);
        const double temperature = temperature_ ? number(fields, *temperature_, line_no, pv::kCellTemperatureRange)
                                   : ambient_   ? cell_temperature_from_weather(fields, irradiance, line_no)
                                                : options_.default_cell_temperature_c;

        if (!points_.empty() && !(time > points_.back().time_s)) {
            fail(line_no, "time " + std::string(fields[*time_]) + " s is not after the previous row's " +
                              previous_time_text_ + " s on line " + std::to_string(previous_line_) +
                              "; times must increase from row to row");
        }
        Conditions conditions{irradiance, temperature};
        for (int j = 0; j < shading_columns_; ++j) {
            conditions.shading[static_cast<std::size_t>(j)] =
                number(fields, *shading_[static_cast<std::size_t>(j)], line_no, pv::kShadingFractionRange);
        }
        points_.push_back({time, conditions});
        previous_time_text_ = fields[*time_];
        previous_line_ = line_no;
    }

    // The Faiman model's cell temperature of this row, refused with the line
    // and the values it came from when it leaves the PV model's range.
    double cell_temperature_from_weather(const std::vector<std::string_view>& fields, double irradiance,
                                         std::size_t line_no) const {
        const double ambient = number(fields, *ambient_, line_no, pv::kAmbientTemperatureRange);
        const double wind = wind_ ? number(fields, *wind_, line_no, pv::kWindSpeedRange) : kDefaultWindSpeed_m_s;
        const double cell = pv::faiman_cell_temperature_c(ambient, irradiance, wind, options_.thermal);
        if (!pv::kCellTemperatureRange.contains(cell)) {
            char value[32];
            std::snprintf(value, sizeof value, "%.5g", cell);
            const std::string from = "the cell temperature from ambient " + std::string(fields[*ambient_]) +
                                     " °C, irradiance " + std::string(fields[*irradiance_]) + " W/m2 and wind " +
                                     (wind_ ? std::string(fields[*wind_]) : checks::number_text(wind)) +
                                     " m/s by the Faiman model";
            fail(line_no, checks::at(from, pv::kCellTemperatureRange.problem(cell, value)));
        }
        return cell;
    }

    // Field k as a number, refused with the line and column unless it is
    // finite and, given a range, inside it: the model's own ranges, so that a
    // file the run cannot use fails here and not hours into the run.
    double number(const std::vector<std::string_view>& fields, std::size_t k, std::size_t line_no,
                  const std::optional<checks::ValidRange>& range = std::nullopt) const {
        const std::string column = "column " + std::to_string(k + 1) + " (" + header_names_[k] + ")";
        if (fields[k].empty()) fail(line_no, column + " is empty");
        const std::optional<double> value = parse_number(fields[k]);
        if (!value) fail(line_no, column + ": '" + std::string(fields[k]) + "' is not a finite number");
        if (range && !range->contains(*value)) fail(line_no, checks::at(column, range->problem(*value, fields[k])));
        return *value;
    }

    WeatherFile finish() {
        if (!header_line_) {
            fail("empty file; expected a header line naming the columns " + std::string(kColumnsHint) +
                 ", then at least two data rows");
        }
        if (points_.empty()) fail("no data rows after the header on line " + std::to_string(header_line_));
        if (points_.size() == 1) {
            fail("only one data row (line " + std::to_string(previous_line_) +
                 "); a profile needs at least two rows to span a time");
        }
        WeatherFile out;
        out.first_time_s = points_.front().time_s;
        for (Profile::Breakpoint& p : points_) p.time_s -= out.first_time_s;
        out.rows = points_.size();
        out.has_cell_temperature = temperature_.has_value();
        out.has_ambient_temperature = ambient_.has_value();
        out.has_wind_speed = wind_.has_value();
        out.shading_columns = shading_columns_;
        const double duration = points_.back().time_s;
        out.profile = Profile(std::move(points_), duration);
        return out;
    }

    std::optional<std::size_t>& index_of(Column c) {
        switch (c) {
            case Column::time: return time_;
            case Column::irradiance: return irradiance_;
            case Column::temperature: return temperature_;
            case Column::ambient: return ambient_;
            case Column::wind: break;
        }
        return wind_;
    }

    std::string name_;
    WeatherFileOptions options_;
    std::size_t header_line_ = 0;
    std::vector<std::string> header_names_;
    std::optional<std::size_t> time_, irradiance_, temperature_, ambient_, wind_;
    std::array<std::optional<std::size_t>, pv::kMaxShadedSubstrings> shading_{};
    int shading_columns_ = 0;
    std::vector<Profile::Breakpoint> points_;
    std::string previous_time_text_;
    std::size_t previous_line_ = 0;
};

}  // namespace

WeatherFile parse_weather_csv(std::istream& in, const std::string& name, const WeatherFileOptions& options) {
    return Reader(name, options).read(in);
}

WeatherFile read_weather_file(const std::filesystem::path& path, const WeatherFileOptions& options) {
    const std::string name = path.string();
    // Looked at before opening: opening a FIFO without a writer waits for
    // ever, and a device such as /dev/zero never ends.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        throw WeatherFileError(name + ": cannot open the file (" + std::strerror(errno) + ")");
    }
    if (S_ISDIR(st.st_mode)) {
        throw WeatherFileError(name + ": is a directory; give the path of a weather file (.csv)");
    }
    if (!S_ISREG(st.st_mode)) {
        const char* kind = S_ISFIFO(st.st_mode) ? "a FIFO (named pipe)"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                        : "not a regular file";
        throw WeatherFileError(name + ": is " + kind + "; give a weather file (.csv) saved on disk");
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxWeatherFile_bytes) {
        throw WeatherFileError(name + ": the file has " + std::to_string(st.st_size) +
                               " bytes, more than the " + std::to_string(kMaxWeatherFile_bytes / 1000000) +
                               " MB a weather file may have; resample it to fewer rows");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw WeatherFileError(name + ": cannot open the file (" + std::strerror(errno) + ")");
    }
    return parse_weather_csv(in, name, options);
}

}  // namespace mppt::scenario

#include "scenario/weather_file.hpp"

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

#include "paths/path_text.hpp"
#include "scenario/weather_rows.hpp"

namespace mppt::scenario {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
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

// The file's lines: comments, blank lines and line ends dealt with here; the
// header and the rows checked by WeatherRows.
class Reader {
public:
    Reader(std::string name, const WeatherFileOptions& options) : name_(std::move(name)), options_(options) {}

    WeatherFile read(std::istream& in) {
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
            if (!rows_) {
                read_header(content, line_no);
            } else {
                read_row(content, line_no);
            }
        }
        if (in.bad()) fail("cannot read the file past line " + std::to_string(line_no));
        if (!rows_) {
            fail("empty file; expected a header line naming the columns " + std::string(kWeatherColumnsHint) +
                 ", then at least two data rows");
        }
        if (rows_->rows() == 0) fail("no data rows after the header on line " + std::to_string(header_line_));
        return rows_->finish(name_, "line " + std::to_string(first_line_));
    }

private:
    [[noreturn]] void fail(const std::string& problem) const { throw WeatherFileError(name_ + ": " + problem); }
    [[noreturn]] void fail(std::size_t line_no, const std::string& problem) const {
        throw WeatherFileError(at(line_no) + ": " + problem);
    }
    std::string at(std::size_t line_no) const { return name_ + ":" + std::to_string(line_no); }

    void read_header(std::string_view content, std::size_t line_no) {
        const std::vector<std::string_view> names = split(content);
        if (parse_number(names.front())) {
            fail(line_no, "expected a header line naming the columns " + std::string(kWeatherColumnsHint) +
                              ", found the numbers '" + std::string(content) + "'");
        }
        rows_.emplace(std::vector<std::string>(names.begin(), names.end()), options_, at(line_no),
                      WeatherRows::ColumnLabels::numbered);
        header_line_ = line_no;
    }

    // A line's fields as messages quote them.
    class Line final : public RowSource {
    public:
        Line(const Reader& reader, const std::vector<std::string_view>& fields, std::size_t line_no)
            : reader_(reader), fields_(fields), line_no_(line_no) {}
        std::string prefix() const override { return reader_.at(line_no_); }
        std::string text(std::size_t k) const override { return std::string(fields_[k]); }
        std::string previous_time_text() const override { return reader_.previous_time_text_; }
        std::string previous_name() const override { return "line " + std::to_string(reader_.previous_line_); }

    private:
        const Reader& reader_;
        const std::vector<std::string_view>& fields_;
        std::size_t line_no_;
    };

    void read_row(std::string_view content, std::size_t line_no) {
        const std::vector<std::string_view> fields = split(content);
        if (fields.size() != rows_->columns()) {
            fail(line_no, std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                              ", but the header on line " + std::to_string(header_line_) + " names " +
                              std::to_string(rows_->columns()) + " columns");
        }
        values_.clear();
        for (std::string_view f : fields) values_.push_back(parse_number(f).value_or(std::nan("")));
        rows_->add(values_, Line(*this, fields, line_no));
        previous_time_text_ = fields[rows_->time_column()];
        previous_line_ = line_no;
        if (first_line_ == 0) first_line_ = line_no;
    }

    std::string name_;
    WeatherFileOptions options_;
    std::size_t header_line_ = 0;
    std::optional<WeatherRows> rows_;  // from the header on
    std::vector<double> values_;
    std::string previous_time_text_;  // as written
    std::size_t previous_line_ = 0;
    std::size_t first_line_ = 0;  // of the data rows
};

}  // namespace

WeatherFile parse_weather_csv(std::istream& in, const std::string& name, const WeatherFileOptions& options) {
    return Reader(name, options).read(in);
}

WeatherFile read_weather_file(const std::filesystem::path& path, const WeatherFileOptions& options) {
    const std::string name = paths::text_of_path(path);
    // Looked at before opening: opening a FIFO without a writer waits for
    // ever, and a device such as /dev/zero never ends.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec) throw WeatherFileError(name + ": cannot open the file (" + ec.message() + ")");
    if (fs::is_directory(status)) {
        throw WeatherFileError(name + ": is a directory; give the path of a weather file (.csv)");
    }
    if (!fs::is_regular_file(status)) {
        const char* kind = fs::is_fifo(status)                                          ? "a FIFO (named pipe)"
                           : fs::is_character_file(status) || fs::is_block_file(status) ? "a device"
                                                                                        : "not a regular file";
        throw WeatherFileError(name + ": is " + kind + "; give a weather file (.csv) saved on disk");
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > kMaxWeatherFile_bytes) {
        throw WeatherFileError(name + ": the file has " + std::to_string(size) + " bytes, more than the " +
                               std::to_string(kMaxWeatherFile_bytes / 1000000) +
                               " MB a weather file may have; resample it to fewer rows");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw WeatherFileError(name + ": cannot open the file (" + std::strerror(errno) + ")");
    }
    return parse_weather_csv(in, name, options);
}

}  // namespace mppt::scenario

#include "report/csv_trace.hpp"

#include <charconv>
#include <cstring>

#include "report/general_format.hpp"
#include "report/output_file.hpp"

namespace mppt::report {

namespace {

// printf's %.{precision}g, then the separator.
char* put(char* at, char*, double x, int precision, char after) {
    at = format_general(at, x, precision);
    *at++ = after;
    return at;
}

}  // namespace

CsvTraceWriter::CsvTraceWriter(std::FILE* out) : out_(out) { std::fputs(kCsvTraceHeader, out_); }

void CsvTraceWriter::add(const bench::TraceSample& s) {
    if (buffer_.size() - used_ < kRowMax) flush();
    char* const begin = buffer_.data() + used_;
    char* const end = buffer_.data() + buffer_.size();
    char* at = begin;
    at = put(at, end, s.t_s, 9, ',');
    at = put(at, end, s.irradiance_w_m2, 6, ',');
    at = put(at, end, s.temperature_c, 6, ',');
    at = put(at, end, s.v, 9, ',');
    at = put(at, end, s.i, 9, ',');
    at = put(at, end, s.p, 9, ',');
    at = put(at, end, s.p_mpp, 9, ',');
    at = put(at, end, s.v_ref, 9, ',');
    at = put(at, end, s.u, 9, ',');
    at = put(at, end, s.err, 9, ',');
    at = put(at, end, s.duty, 9, ',');
    at = put(at, end, s.v_mpp, 9, ',');
    at = put(at, end, s.p_local_mpp, 9, ',');
    at = put(at, end, s.v_local_mpp, 9, '\n');
    used_ += static_cast<std::size_t>(at - begin);
}

void CsvTraceWriter::flush() {
    if (used_ == 0) return;
    std::fwrite(buffer_.data(), 1, used_, out_);
    used_ = 0;
}

void write_csv_trace(const std::filesystem::path& file, const std::vector<bench::TraceSample>& trace) {
    OutputFile out(file);
    {
        CsvTraceWriter writer(out.stream());
        for (const bench::TraceSample& s : trace) writer.add(s);
    }
    out.commit();
}

}  // namespace mppt::report

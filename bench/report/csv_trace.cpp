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

CsvTraceWriter::CsvTraceWriter(std::FILE* out) : out_(out) {
    for (std::size_t k = 0; k < kTraceColumns.size(); ++k) {
        std::fputs(kTraceColumns[k].name, out_);
        std::fputc(k + 1 < kTraceColumns.size() ? ',' : '\n', out_);
    }
}

void CsvTraceWriter::add(const bench::TraceSample& s) {
    if (buffer_.size() - used_ < kRowMax) flush();
    char* const begin = buffer_.data() + used_;
    char* const end = buffer_.data() + buffer_.size();
    char* at = begin;
    for (std::size_t k = 0; k < kTraceColumns.size(); ++k) {
        const TraceColumn& c = kTraceColumns[k];
        at = put(at, end, s.*c.field, c.csv_precision, k + 1 < kTraceColumns.size() ? ',' : '\n');
    }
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

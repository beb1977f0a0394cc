#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "loop/run_result.hpp"
#include "report/batch_worker.hpp"
#include "report/output_file.hpp"

namespace mppt::report {

// The trace's header line: names with units.
inline constexpr const char* kCsvTraceHeader =
    "time_s,irradiance_w_m2,temperature_c,v_v,i_a,p_w,p_mpp_w,v_ref_v,u,err_v,duty,v_mpp_v,p_local_mpp_w,v_local_mpp_"
    "v\n";

// The trace's columns in their order: the header's name (with its unit), the
// field of a row, and the significant digits the CSV file gives it. The CSV
// writer and the Python package's trace table both read them from here.
struct TraceColumn {
    const char* name;
    double bench::TraceSample::*field;
    int csv_precision;
};
inline constexpr std::array<TraceColumn, 14> kTraceColumns = {{
    {"time_s", &bench::TraceSample::t_s, 9},
    {"irradiance_w_m2", &bench::TraceSample::irradiance_w_m2, 6},
    {"temperature_c", &bench::TraceSample::temperature_c, 6},
    {"v_v", &bench::TraceSample::v, 9},
    {"i_a", &bench::TraceSample::i, 9},
    {"p_w", &bench::TraceSample::p, 9},
    {"p_mpp_w", &bench::TraceSample::p_mpp, 9},
    {"v_ref_v", &bench::TraceSample::v_ref, 9},
    {"u", &bench::TraceSample::u, 9},
    {"err_v", &bench::TraceSample::err, 9},
    {"duty", &bench::TraceSample::duty, 9},
    {"v_mpp_v", &bench::TraceSample::v_mpp, 9},
    {"p_local_mpp_w", &bench::TraceSample::p_local_mpp, 9},
    {"v_local_mpp_v", &bench::TraceSample::v_local_mpp, 9},
}};

// Writes trace rows to a stream as a run produces them, in constant memory:
// rows are formatted (see general_format.hpp) into a buffer written out in
// blocks. Numbers are as printf's %.9g (%.6g for irradiance and
// temperature): the same text whatever the length of the run.
class CsvTraceWriter {
public:
    explicit CsvTraceWriter(std::FILE* out);  // writes the header
    CsvTraceWriter(const CsvTraceWriter&) = delete;
    CsvTraceWriter& operator=(const CsvTraceWriter&) = delete;
    ~CsvTraceWriter() { flush(); }

    void add(const bench::TraceSample& s);
    // Hands the buffered rows to the stream (which has its own buffer).
    void flush();

private:
    static constexpr std::size_t kRowMax = 14 * 32;  // fourteen numbers of at most 24 characters and a comma
    std::FILE* out_;
    std::array<char, 1 << 16> buffer_;
    std::size_t used_ = 0;
};

// A trace written to its file as the run makes it: opened before the run
// (where a refusal costs nothing), a row at a time, committed at the end;
// dropped without commit() it leaves the file as it was (see OutputFile).
// The rows are formatted and written on a thread of their own (the run only
// copies each row), in order: the same bytes as written in line.
class CsvTraceFile {
public:
    static constexpr std::size_t kBatchRows = 1024;
    static constexpr std::size_t kBatchesInFlight = 8;

    explicit CsvTraceFile(const std::filesystem::path& file)
        : file_(file),
          writer_(file_.stream()),
          rows_(
              [this](const std::vector<bench::TraceSample>& batch) {
                  for (const bench::TraceSample& s : batch) writer_.add(s);
              },
              kBatchRows, kBatchesInFlight) {}
    void add(const bench::TraceSample& s) { rows_.add(s); }
    void commit() {
        rows_.finish();
        writer_.flush();
        file_.commit();
    }

private:
    OutputFile file_;
    CsvTraceWriter writer_;                 // after file_: flushed before it closes
    BatchWorker<bench::TraceSample> rows_;  // last: its thread stops before writer_ goes
};

// The size of a trace of a run of duration_s at one row per sample_s, in
// bytes: rows run to about 117 bytes (ramps at 1e-4 s: 2.4 M rows, 281 MB).
inline double estimated_csv_trace_bytes(double duration_s, double sample_s) {
    return 90.0 + 120.0 * (duration_s / sample_s + 1.0);
}

// Writes a whole trace as CSV, whole or not at all (see OutputFile).
void write_csv_trace(const std::filesystem::path& file, const std::vector<bench::TraceSample>& trace);

}  // namespace mppt::report

#pragma once

// The sweep's results CSV, written as the runs finish: a row is appended and
// flushed the moment its run ends, so a sweep stopped by Ctrl-C, a crash or
// a power cut keeps every finished run, and the file is valid CSV at every
// moment between rows. Every row records the plug-in's SHA-256, the
// scenario and the other settings, so that `--resume` can tell a file made
// with the same settings (whose runs it skips) from another one (refused).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/output_file.hpp"
#include "report/run_identity.hpp"
#include "sweep/run_list.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::sweep {

// The header line (column names with their units), without the newline:
// the grid's three columns, one column per other key varied (`others`, in
// the sweep's order, vary_keys.hpp), then the figures and the record.
std::string results_header(const std::vector<OtherAxis>& others = {});

// The columns that later readers look at (merge, --resume), counted in a
// row's fields without the other keys' columns (ResultsRow::fields).
namespace column {
inline constexpr std::size_t wall_s = 16;  // the only figure that differs between two runs of the same settings
inline constexpr std::size_t plugin_sha256 = 17;
inline constexpr std::size_t scenario = 18;
inline constexpr std::size_t settings = 19;
inline constexpr std::size_t grid = 20;  // the sweep's lists of host steps, steps and periods (run_list.hpp)
inline constexpr std::size_t note = 21;
inline constexpr std::size_t count = 22;
}  // namespace column

// One run's row, without the newline. `grid` describes the whole sweep the
// run belongs to (describe_axes in run_list.hpp), so that the files of the
// shards of one sweep say which runs make it whole.
std::string results_row(const SweepOutcome& outcome, const report::RunIdentity& identity, const std::string& grid);

// A results file as read back: each whole row's text as written, its fields
// and the run it records.
struct ResultsRow {
    std::size_t line = 0;  // 1-based line number in the file
    std::string text;
    std::vector<std::string> fields;  // without the other keys' columns: see `column`
    SweepOutcome outcome;             // its point with the other keys' values
};
struct ResultsContents {
    std::vector<const VaryKey*> others;  // the other keys' columns the header names, in order
    std::vector<ResultsRow> rows;
    bool cut_short = false;          // the last line lacks its newline: its writer was killed mid-line
    std::uintmax_t whole_bytes = 0;  // the size up to the end of the last whole line
};
// Throws std::invalid_argument starting with `who` and naming the file and
// line when it is not a results file or a row is damaged.
ResultsContents read_results(const std::filesystem::path& path, const std::string& who);

// Writes the header and `rows` (without newlines) whole or not at all.
void write_results_lines(const std::filesystem::path& path, const std::vector<std::string>& rows,
                         const std::vector<OtherAxis>& others = {});

// Puts the rows of a finished sweep's regular file into run order (the order
// of `grid`), each row's text unchanged; a stream is left as it was written.
void sort_results_file(const std::filesystem::path& path, const std::vector<SweepPoint>& grid);

// The key of a grid point in a results file: its numbers as written.
std::string point_key(const SweepPoint& point);

// The runs a results file holds for --resume, read and checked without
// changing the file: throws std::invalid_argument saying why it cannot be
// resumed (missing, another header, plug-in, scenario, settings or grid, an
// edited row). `cut_short`: its last line was cut, the file's whole lines
// being `whole_bytes` long.
struct ResumableRuns {
    std::vector<SweepOutcome> done;
    bool cut_short = false;
    std::uintmax_t whole_bytes = 0;
};
ResumableRuns resumable_runs(const std::filesystem::path& path, const report::RunIdentity& identity,
                             const SweepAxes& axes);

class ResultsFile {
public:
    // A new file, its header written; an existing one is replaced.
    ResultsFile(const std::filesystem::path& path, const report::RunIdentity& identity, const SweepAxes& axes);
    // An existing file of the same settings, continued: `done` receives the
    // runs already in it. Throws std::invalid_argument saying why a file
    // cannot be resumed (missing, another header, other settings).
    ResultsFile(const std::filesystem::path& path, const report::RunIdentity& identity, const SweepAxes& axes,
                std::vector<SweepOutcome>& done);
    ~ResultsFile();
    ResultsFile(const ResultsFile&) = delete;
    ResultsFile& operator=(const ResultsFile&) = delete;

    // Appends and flushes one row; throws report::OutputError if it cannot.
    void append(const SweepOutcome& outcome);
    // Ends the file (a stream's last bytes, a pipe closed).
    void close();

private:
    void write_line(const std::string& line);

    std::filesystem::path path_;
    report::RunIdentity identity_;
    std::string grid_;
    std::FILE* file_ = nullptr;                   // a regular file, written in place
    std::unique_ptr<report::OutputFile> stream_;  // "-", a device, a FIFO
};

}  // namespace mppt::sweep

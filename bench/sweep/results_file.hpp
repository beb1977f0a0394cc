#pragma once

// The sweep's results CSV, written as the runs finish: a row is appended and
// flushed the moment its run ends, so a sweep stopped by Ctrl-C, a crash or
// a power cut keeps every finished run, and the file is valid CSV at every
// moment between rows. Every row records the plug-in's SHA-256, the
// scenario and the other settings, so that `--resume` can tell a file made
// with the same settings (whose runs it skips) from another one (refused).

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "report/output_file.hpp"
#include "report/run_identity.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::sweep {

// The header line (column names with their units), without the newline.
std::string results_header();

// One run's row, without the newline.
std::string results_row(const SweepOutcome& outcome, const report::RunIdentity& identity);

// The key of a grid point in a results file: its three numbers as written.
std::string point_key(const SweepPoint& point);

class ResultsFile {
public:
    // A new file, its header written; an existing one is replaced.
    ResultsFile(const std::filesystem::path& path, const report::RunIdentity& identity);
    // An existing file of the same settings, continued: `done` receives the
    // runs already in it. Throws std::invalid_argument saying why a file
    // cannot be resumed (missing, another header, other settings).
    ResultsFile(const std::filesystem::path& path, const report::RunIdentity& identity,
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
    std::FILE* file_ = nullptr;                        // a regular file, written in place
    std::unique_ptr<report::OutputFile> stream_;       // "-", a device, a FIFO
};

}  // namespace mppt::sweep

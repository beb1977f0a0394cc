#pragma once

// A one-line progress display for long batches of runs: runs done out of the
// total, runs that diverged, and an estimate of the time left, redrawn in
// place on a terminal. On anything that is not a terminal (a file, a pipe, a
// CI log) it writes nothing, so logs stay clean.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace mppt::progress {

// "1:05:09", "4:05" or "42 s", rounded up to whole seconds.
std::string format_duration(double seconds);

// The text of the line, without any terminal control characters:
// "sweep: 37/120 runs, 2 diverged, about 1:23 left". Once every run is done
// the estimate becomes the time taken.
std::string format_progress(std::string_view label, std::size_t done, std::size_t total, std::size_t diverged,
                            double elapsed_s);

class ProgressLine {
public:
    // Draws on `out` if it is a terminal.
    explicit ProgressLine(std::size_t total, std::string label = "progress", std::FILE* out = stderr);
    // Draws on `out` if `enabled`, whatever it is (for tests and for callers that decide themselves).
    ProgressLine(std::size_t total, std::string label, std::FILE* out, bool enabled);
    ~ProgressLine();

    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Counts one finished run. Safe to call from any number of threads.
    void run_done(bool diverged = false);
    // Prints a line of text above the progress line (a warning about one run,
    // say) without tearing it. Written even when the progress line is silent.
    void note(std::string_view text);
    // Draws the final state and ends the line. Called by the destructor if
    // not before; later calls do nothing.
    void finish();

    std::size_t done() const;
    std::size_t diverged() const;
    bool enabled() const noexcept { return enabled_; }

private:
    void draw_locked(bool force);

    using Clock = std::chrono::steady_clock;
    const std::size_t total_;
    const std::string label_;
    std::FILE* const out_;
    const bool enabled_;
    const Clock::time_point start_;
    mutable std::mutex mutex_;
    std::size_t done_ = 0;
    std::size_t diverged_ = 0;
    Clock::time_point last_draw_{};
    bool drawn_ = false;
    bool finished_ = false;
};

}  // namespace mppt::progress

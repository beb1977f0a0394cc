#include "progress/progress_line.hpp"

#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/terminal.hpp"

namespace mppt::progress {

namespace {

// Often enough to look live, rarely enough that thousands of short runs per
// second do not spend their time writing to the terminal.
constexpr std::chrono::milliseconds kRedrawInterval{100};

}  // namespace

std::string format_duration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0) return "?";
    if (seconds > 1e9) return "a very long time";
    const long long s = static_cast<long long>(std::ceil(seconds));
    char buf[48];
    if (s < 60) {
        std::snprintf(buf, sizeof buf, "%lld s", s);
    } else if (s < 3600) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
    return buf;
}

std::string format_progress(std::string_view label, std::size_t done, std::size_t total, std::size_t diverged,
                            double elapsed_s) {
    std::string line(label);
    line += ": " + std::to_string(done) + "/" + std::to_string(total) + " runs, " + std::to_string(diverged) +
            " diverged, ";
    if (done >= total) {
        line += "took " + format_duration(elapsed_s);
    } else if (done == 0) {
        line += "time left not known yet";
    } else {
        const double left = elapsed_s / static_cast<double>(done) * static_cast<double>(total - done);
        line += "about " + format_duration(left) + " left";
    }
    return line;
}

ProgressLine::ProgressLine(std::size_t total, std::string label, std::FILE* out)
    : ProgressLine(total, std::move(label), out, platform::is_terminal(out)) {}

ProgressLine::ProgressLine(std::size_t total, std::string label, std::FILE* out, bool enabled)
    : total_(total), label_(std::move(label)), out_(out), enabled_(enabled && out != nullptr), start_(Clock::now()) {
    std::lock_guard lock(mutex_);
    draw_locked(true);
}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::run_done(bool diverged) {
    std::lock_guard lock(mutex_);
    ++done_;
    if (diverged) ++diverged_;
    draw_locked(done_ >= total_);
}

void ProgressLine::note(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (out_ == nullptr) return;
    // Clear the progress line, print the note on its own line, draw again below it.
    if (enabled_ && drawn_) std::fputs("\r\x1b[K", out_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
    if (enabled_ && !finished_) {
        draw_locked(true);
    } else {
        std::fflush(out_);
    }
}

void ProgressLine::finish() {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    draw_locked(true);
    finished_ = true;
    if (enabled_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
}

std::size_t ProgressLine::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

std::size_t ProgressLine::diverged() const {
    std::lock_guard lock(mutex_);
    return diverged_;
}

void ProgressLine::draw_locked(bool force) {
    if (!enabled_ || finished_) return;
    const Clock::time_point now = Clock::now();
    if (!force && drawn_ && now - last_draw_ < kRedrawInterval) return;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const std::string line = format_progress(label_, done_, total_, diverged_, elapsed);
    // Carriage return, the line, then erase whatever a longer previous line left.
    std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    std::fflush(out_);
    last_draw_ = now;
    drawn_ = true;
}

}  // namespace mppt::progress

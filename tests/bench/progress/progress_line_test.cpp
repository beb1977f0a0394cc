// The progress line's text, its silence off a terminal, and its counts under
// updates from many threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "progress/progress_line.hpp"

namespace {

using mppt::progress::format_duration;
using mppt::progress::format_progress;
using mppt::progress::ProgressLine;

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    return s;
}

TEST(ProgressFormat, DurationsRoundUpToWholeSeconds) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0 s"},          {0.2, "1 s"},      {59.0, "59 s"},      {59.5, "1:00"},
        {83.0, "1:23"},        {3599.0, "59:59"}, {3600.0, "1:00:00"}, {3723.0, "1:02:03"},
        {90000.0, "25:00:00"}, {NAN, "?"},        {-1.0, "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

TEST(ProgressFormat, LineShowsCountsAndTimeLeft) {
    EXPECT_EQ(format_progress("sweep", 0, 120, 0, 5.0), "sweep: 0/120 runs, 0 diverged, time left not known yet");
    // 30 runs in 60 s: 2 s a run, 90 to go.
    EXPECT_EQ(format_progress("sweep", 30, 120, 2, 60.0), "sweep: 30/120 runs, 2 diverged, about 3:00 left");
    EXPECT_EQ(format_progress("sweep", 120, 120, 3, 245.0), "sweep: 120/120 runs, 3 diverged, took 4:05");
}

TEST(ProgressLine, SilentWhenNotATerminal) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        ProgressLine line(3, "sweep", f);
        EXPECT_FALSE(line.enabled());
        line.run_done();
        line.run_done(true);
        line.run_done();
        EXPECT_EQ(line.done(), 3u);
        EXPECT_EQ(line.diverged(), 1u);
    }
    EXPECT_EQ(contents(f), "");
    std::fclose(f);
}

TEST(ProgressLine, RedrawsInPlaceAndEndsTheLine) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ProgressLine line(2, "ramps", f, true);
    line.run_done(true);
    line.note("run 1 diverged");
    line.run_done();
    line.finish();
    line.run_done();  // after finish: counted, not drawn
    const std::string s = contents(f);
    EXPECT_EQ(s.rfind("\rramps: 0/2 runs, 0 diverged, time left not known yet\x1b[K", 0), 0u) << s;
    EXPECT_NE(s.find("\r\x1b[Krun 1 diverged\n\rramps: 1/2 runs, 1 diverged, about "), std::string::npos) << s;
    const std::size_t last = s.rfind('\r');
    EXPECT_EQ(s.substr(last, 30), "\rramps: 2/2 runs, 1 diverged, ");
    EXPECT_NE(s.find("took ", last), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 4), "\x1b[K\n");
    EXPECT_EQ(line.done(), 3u);
    std::fclose(f);
}

TEST(ProgressLine, CountsEveryUpdateFromManyThreads) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    constexpr int kThreads = 8, kRuns = 2000;
    {
        ProgressLine line(kThreads * kRuns, "sweep", f, true);
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k) {
            threads.emplace_back([&line] {
                for (int r = 0; r < kRuns; ++r) line.run_done(r % 10 == 0);
            });
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(line.done(), static_cast<std::size_t>(kThreads * kRuns));
        EXPECT_EQ(line.diverged(), static_cast<std::size_t>(kThreads * kRuns / 10));
    }
    const std::string s = contents(f);
    EXPECT_NE(s.find("\rsweep: 16000/16000 runs, 1600 diverged, took "), std::string::npos);
    std::fclose(f);
}

}  // namespace

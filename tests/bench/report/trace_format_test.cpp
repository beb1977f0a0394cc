// The trace's numbers against printf's own %.9g and %.6g (the oracle), and
// a trace streamed row by row against the same rows written at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "report/csv_trace.hpp"
#include "report/general_format.hpp"

namespace {

// This is the oracle: the C library's %.*g into a 64-byte buffer. That is ample, since even a full
// %.15g of the largest double is under 30 characters.
std::string printf_g(double x, int precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, x);
    return buf;
}

// The string is built from buf up to what format_general returns, so its output needs no
// terminating NUL.
std::string ours(double x, int precision) {
    char buf[64];
    return std::string(buf, mppt::report::format_general(buf, x, precision));
}

// The values sit where %g is hardest. They include the switch between fixed and exponent notation
// (1e-4 against 9.99999e-5), rounding that adds a digit, and exact ties such as 0.5 and 2.5. They
// also cover signed zero, subnormals, the extremes, infinities and NaN, each at four precisions.
// For example, 999999999.5 at precision 9 rounds to 1000000000, whose exponent 9 reaches the
// precision, so printf writes 1e+09.
TEST(TraceFormat, AgreesWithPrintfOnEdgesAndTies) {
    const double cases[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.1,
                            1e-4,
                            9.99999e-5,
                            1e-5,
                            123456789.0,
                            1234567890.0,
                            999999999.5,
                            999999999.4,
                            9999995.0,
                            0.5,
                            2.5,
                            1.0000000005,
                            1.0000000015,
                            0.30000000000000004,
                            26.300000000000001,
                            32.9,
                            1e22,
                            1e23,
                            1e-22,
                            5e-324,
                            1.7976931348623157e308,
                            2.2250738585072014e-308,
                            -3.5527136788005009e-15,
                            INFINITY,
                            -INFINITY,
                            NAN,
                            100000.0,
                            999999.5,
                            0.000123456789012};
    for (double x : cases) {
        for (int p : {1, 6, 9, 15}) EXPECT_EQ(ours(x, p), printf_g(x, p)) << x << " at precision " << p;
    }
}

// A fixed seed makes all 300000 draws the same on every run. ASSERT stops at the first mismatch
// instead of flooding the log.
TEST(TraceFormat, AgreesWithPrintfOnRandomValuesOfEveryScale) {
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> scale(-30, 30);
    std::uniform_int_distribution<std::uint64_t> any_bits;
    for (int k = 0; k < 300000; ++k) {
        // The mantissa lies in [-10, 10) and is scaled by 10^-30 to 10^30, so both notations and
        // many exponents are exercised.
        const double x = mantissa(rng) * std::pow(10.0, scale(rng));
        ASSERT_EQ(ours(x, 9), printf_g(x, 9)) << x;
        ASSERT_EQ(ours(x, 6), printf_g(x, 6)) << x;
        // Short decimals, as a time grid makes them: ties are common here.
        const double grid = std::round(mantissa(rng) * 1e6) * 1e-4;
        ASSERT_EQ(ours(grid, 9), printf_g(grid, 9)) << grid;
        ASSERT_EQ(ours(grid, 6), printf_g(grid, 6)) << grid;
        // Random bits reinterpreted as a double reach every exponent, including subnormals,
        // infinities and NaNs of either sign.
        std::uint64_t bits = any_bits(rng);
        double raw = 0.0;
        std::memcpy(&raw, &bits, sizeof raw);
        ASSERT_EQ(ours(raw, 9), printf_g(raw, 9)) << raw;
    }
}

TEST(TraceFormat, AStreamedTraceIsTheTraceWrittenAtOnce) {
    std::vector<mppt::bench::TraceSample> rows;
    for (int k = 0; k < 5000; ++k) {  // several of the writer's blocks
        const double t = k * 1e-4, v = 26.3 + 0.5 * std::sin(k * 0.01);
        rows.push_back({t, 1000, 25, v, 7.6 - 0.01 * std::cos(k * 0.3), v * 7.6, 200.143, 26.3, 26.25 + 0.05 * (k % 3),
                        0.41 + 1e-7 * k, v - 26.25, std::clamp(0.41 + 1e-7 * k, 0.0, 1.0), 180.5 + 1e-3 * k, 17.2});
    }
    // The folder is named per process so that concurrent runs do not share files.
    const auto dir = std::filesystem::temp_directory_path() / ("trace_format_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Writing all at once and streaming row by row below must give identical bytes.
    mppt::report::write_csv_trace(dir / "at_once.csv", rows);
    {
        // The scope ends after commit, so the writer's destructor runs before the file is read.
        mppt::report::CsvTraceFile streamed(dir / "streamed.csv");
        for (const auto& r : rows) streamed.add(r);
        streamed.commit();
    }
    auto read = [](const std::filesystem::path& p) {
        std::stringstream s;
        s << std::ifstream(p, std::ios::binary).rdbuf();
        return s.str();
    };
    const std::string at_once = read(dir / "at_once.csv"), streamed = read(dir / "streamed.csv");
    // The folder is removed before the comparisons, so a failing expectation leaves nothing
    // behind.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(streamed, at_once);
    // Row by row, each number is printf's.
    std::string expected = mppt::report::kCsvTraceHeader;
    // The expected text is rebuilt with printf alone: time at 9 digits, irradiance and temperature
    // at 6, then the other columns at 9, comma-separated and ending in a newline.
    for (const auto& r : rows) {
        const double nine[] = {r.v,   r.i,    r.p,     r.p_mpp,       r.v_ref,      r.u,
                               r.err, r.duty, r.v_mpp, r.p_local_mpp, r.v_local_mpp};  // the columns' order
        expected += printf_g(r.t_s, 9);
        expected += ',';
        expected += printf_g(r.irradiance_w_m2, 6);
        expected += ',';
        expected += printf_g(r.temperature_c, 6);
        for (double x : nine) {
            expected += ',';
            expected += printf_g(x, 9);
        }
        expected += '\n';
    }
    // Together with the previous check, this pins the streamed trace to printf's output as well.
    EXPECT_EQ(at_once, expected);
}

TEST(TraceFormat, ATraceDroppedUncommittedLeavesTheFileAsItWas) {
    // More rows than the writer's thread holds in flight, so the run has
    // waited for it at least once before the trace is dropped.
    const std::size_t rows = 4 * mppt::report::CsvTraceFile::kBatchRows * mppt::report::CsvTraceFile::kBatchesInFlight;
    const auto dir = std::filesystem::temp_directory_path() / ("trace_drop_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "trace.csv";
    // This earlier content must survive a trace that is never committed.
    std::ofstream(file) << "an older trace\n";
    {
        // The trace is never committed, so leaving the scope must drop everything written.
        mppt::report::CsvTraceFile trace(file);
        for (std::size_t k = 0; k < rows; ++k) {
            trace.add({k * 1e-4, 1000, 25, 26.0, 7.6, 197.6, 200.1, 26.3, 26.2, 0.41, 0.1, 0.41, 200.1, 26.3});
        }
    }
    std::stringstream kept;
    kept << std::ifstream(file, std::ios::binary).rdbuf();
    EXPECT_EQ(kept.str(), "an older trace\n");
    // One entry means the dropped trace left no temporary beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove_all(dir);
}

}  // namespace

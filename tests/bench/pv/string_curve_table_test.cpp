// The shaded string's current by table against the exact string solution,
// over shading patterns, light and temperature, and strings of one and two
// modules: within the table's stated bound at every voltage, visited in an
// order that jumps about as well as in steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>

#include "pv/pv_array.hpp"
#include "pv/string_curve_table.hpp"

namespace {

using mppt::pv::Conditions;
using mppt::pv::PvArray;
using mppt::pv::StringCurveTable;

struct TableCase {
    const char* name;
    int modules_in_series;
    std::array<double, 6> shading;  // along the string (3 substrings per module)
    double irradiance_w_m2, temperature_c;
};

class StringCurveByTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(StringCurveByTable, WithinItsErrorBoundOfTheExactCurve) {
    const TableCase& c = GetParam();
    const PvArray array(mppt::pv::default_module(), {c.modules_in_series, 1});
    Conditions cond{c.irradiance_w_m2, c.temperature_c};
    for (std::size_t k = 0; k < 6; ++k) cond.shading[k] = c.shading[k];
    ASSERT_TRUE(array.needs_string_curve(cond)) << c.name;
    const mppt::pv::StringCurve tabled = array.string_curve(cond);
    const mppt::pv::StringCurve exact = array.string_curve(cond);  // its own warm start
    StringCurveTable table;
    table.reset(tabled);
    const double span = StringCurveTable::kSpanOfVoc * exact.open_circuit_voltage();

    std::vector<double> voltages;
    for (int k = 0; k <= 20000; ++k) voltages.push_back(span * k / 20000.0);  // stepping up the curve
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> anywhere(0.0, span);
    for (int k = 0; k < 5000; ++k) voltages.push_back(anywhere(rng));  // jumping about
    double worst = 0.0, worst_v = 0.0;
    for (double v : voltages) {
        const double err = std::abs(table.current(v) - exact.current(v));
        if (err > worst) worst = err, worst_v = v;
    }
    EXPECT_LE(worst, StringCurveTable::kErrorBoundA) << c.name << ": worst at " << worst_v << " V";
    std::printf("%s: largest error %.2g A at %.3f V, %zu of %zu intervals answered exactly\n", c.name, worst, worst_v,
                table.intervals_exact(), StringCurveTable::kIntervals);
    // The table does the work: the intervals answered exactly (at the bypass
    // diodes' knees) are few.
    EXPECT_EQ(table.intervals_built(), StringCurveTable::kIntervals) << c.name;
    EXPECT_LT(table.intervals_exact(), StringCurveTable::kIntervals / 20) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, StringCurveByTable,
    ::testing::Values(TableCase{"one_at_30_percent", 1, {1, 1, 0.3, 1, 1, 1}, 1000.0, 25.0},
                      TableCase{"one_at_60_percent_hot", 1, {1, 1, 0.6, 1, 1, 1}, 800.0, 60.0},
                      TableCase{"three_levels", 1, {1, 0.5, 0.2, 1, 1, 1}, 1000.0, 25.0},
                      TableCase{"first_dark_weak_light", 1, {0.05, 1, 1, 1, 1, 1}, 100.0, 10.0},
                      TableCase{"two_modules_passing_shadow", 2, {1, 1, 1, 0.4, 0.4, 1}, 600.0, 40.0},
                      TableCase{"two_modules_cold_bright", 2, {0.7, 1, 1, 1, 1, 0.1}, 1100.0, -5.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringCurveByTableEdges, OutsideTheSpanTheExactCurveAnswers) {
    const PvArray array(mppt::pv::default_module(), {});
    Conditions cond{1000.0, 25.0};
    cond.shading[2] = 0.3;
    const mppt::pv::StringCurve exact = array.string_curve(cond);
    StringCurveTable table;
    table.reset(exact);
    const double beyond = 1.1 * exact.open_circuit_voltage();
    // The same solve, up to the rounding of Newton's warm start.
    EXPECT_NEAR(table.current(beyond), exact.current(beyond), 1e-12);
    EXPECT_NEAR(table.current(-0.5), exact.current(-0.5), 1e-12);
    EXPECT_EQ(table.intervals_built(), 0u);
}

}  // namespace

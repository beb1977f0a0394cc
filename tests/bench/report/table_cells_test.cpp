// The printed tables' cells: a figure that cannot be computed shows as "-",
// and a value that rounds to zero never shows a minus sign.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "report/table_cells.hpp"

namespace {

TEST(TableCells, NumbersRoundAsPrintedWithoutANegativeZero) {
    struct Case {
        double x;
        int decimals;
        const char* cell;
    };
    const Case cases[] = {
        {161.3449, 2, "161.34"}, {-3.5, 1, "-3.5"},  {-0.004, 2, "0.00"},
        {-1e-9, 2, "0.00"},      {-0.0, 3, "0.000"}, {-0.006, 2, "-0.01"},
        {0.0, 0, "0"},           {-0.4, 0, "0"},     {std::numeric_limits<double>::quiet_NaN(), 2, "-"},
        {-INFINITY, 2, "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(mppt::report::number_cell(c.x, c.decimals), c.cell) << c.x;
}

// A run that tracked nothing draws a hair less than no energy (the array's
// leakage): its efficiency prints 0.000 %, never -0.000 %.
TEST(TableCells, AnEfficiencyThatRoundsToZeroHasNoMinusSign) {
    struct Case {
        double fraction;
        const char* cell;
    };
    const Case cases[] = {{-3e-9, "0.000"},
                          {-0.0, "0.000"},
                          {0.98146, "98.146"},
                          {-0.0002, "-0.020"},
                          {std::numeric_limits<double>::quiet_NaN(), "-"}};
    for (const Case& c : cases) EXPECT_EQ(mppt::report::percent_cell(c.fraction), c.cell) << c.fraction;
}

}  // namespace

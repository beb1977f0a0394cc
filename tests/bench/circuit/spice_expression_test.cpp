// The arithmetic of {expressions}: each value worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>

#include "circuit/spice_expression.hpp"
#include "circuit/spice_number.hpp"

namespace {

using mppt::circuit::evaluate_expression;
using mppt::circuit::spice_number;

// Parameters that the resolver below looks names up in. "x.y" is one parameter whose name contains
// a dot. The "RLOAD / 2" case expects 25 from an exact-key map lookup, so names must reach the
// resolver in lower case.
const std::map<std::string, double> kParameters = {{"rload", 50.0}, {"f_sw", 20e3}, {"duty", 0.25}, {"x.y", 3.0}};

// Evaluates text with a resolver that returns nullopt for any name not in kParameters; the
// "unknown parameter 'rl'" case relies on that empty answer.
double evaluated(const std::string& text) {
    return evaluate_expression(text, [](std::string_view name) -> std::optional<double> {
        const auto p = kParameters.find(std::string(name));
        return p == kParameters.end() ? std::nullopt : std::optional<double>(p->second);
    });
}

TEST(SpiceExpression, EvaluatesArithmeticParametersAndFunctions) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1 + 2 * 3", 7.0},
        {"(1 + 2) * 3", 9.0},
        {"2 ^ 3 ^ 2", 512.0},  // right-associative: 2^9
        {"2**3", 8.0},
        {"-2^2", -4.0},  // unary minus binds looser than the power
        {"10 - 4 - 3", 3.0},
        {"1 / 4 / 2", 0.125},
        {"2.2k / 2", 1100.0},
        {"10u * 1meg", 10.0},
        {"RLOAD / 2", 25.0},
        {"1 / f_sw", 50e-6},
        {"x.y + 1", 4.0},
        {"duty * (1 - duty)", 0.1875},
        {"sqrt(16) + abs(-3)", 7.0},
        {"max(1, 5, 3) - min(4, 2)", 3.0},
        {"exp(0) + ln(1) + log10(1000)", 4.0},
        {"pow(2, 10)", 1024.0},
        {"pwr(-8, 1/3)", -2.0},
        {"int(-2.7) + floor(-2.7) + ceil(2.2) + nint(2.5)", -2.0 - 3.0 + 3.0 + 3.0},
        {"limit(7, 0, 5) + limit(-1, 0, 5)", 5.0},
        {"sgn(-3) + sign(0)", -1.0},
        {"duty > 0.2 ? 10 : 20", 10.0},
        {"duty == 0.25 && rload != 50", 0.0},
        {"!0 || 0", 1.0},
        {"2 * pi", 2.0 * std::numbers::pi},
        {"atan2(1, 1) * 4", std::numbers::pi},
    };
    // The relative 1e-12 bound gets a 1e-15 absolute floor so that cases whose value is 0.0, such
    // as the equality test, still have a non-zero tolerance.
    for (const auto& c : cases) EXPECT_NEAR(evaluated(c.text), c.value, 1e-12 * std::fabs(c.value) + 1e-15) << c.text;
}

TEST(SpiceExpression, SaysWhatIsWrong) {
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"2 * rl", "unknown parameter 'rl'"},
        {"foo(2)", "unknown function 'foo'"},
        {"sqrt(1, 2)", "sqrt takes 1 argument, not 2"},
        {"(1 + 2", "'(' without its ')'"},
        {"1 +", "a value is missing"},
        {"1 2", "unexpected '2'"},
        {"1 / (duty - 0.25)", "division by zero"},
        {"sqrt(-1)", "not a finite number"},
        {"1 ? 2", "'?' without its ':'"},
        {std::string(1000, '(') + "1" + std::string(1000, ')'), "nested deeper than 200 levels"},
        {"-" + std::string(100000, '-') + "1", "nested deeper than"},
    };
    // Each text must throw std::invalid_argument, and its message must contain the expected piece.
    // Another exception type escapes the catch and fails the test. The last two cases show that
    // both 1000 parentheses and a chain of 100001 unary minuses exceed the 200-level depth limit.
    for (const auto& c : cases) {
        try {
            evaluated(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

TEST(SpiceNumber, ReadsMilAndAnExplicitPlus) {
    // A mil is a thousandth of an inch, 25.4e-6 m, so 10 mil is 254e-6. "1.5MEGohm" shows that MEG
    // is read as 1e6 rather than milli, and that trailing letters after the suffix are ignored.
    // "++3" yields an empty result.
    EXPECT_DOUBLE_EQ(*spice_number("10mil"), 254e-6);
    EXPECT_DOUBLE_EQ(*spice_number("+3k"), 3e3);
    EXPECT_DOUBLE_EQ(*spice_number("1.5MEGohm"), 1.5e6);
    EXPECT_FALSE(spice_number("++3"));
}

}  // namespace

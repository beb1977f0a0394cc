#pragma once

// The arithmetic of a netlist's {expressions} and .param values:
//   numbers with SPICE's scale factors (2.2k, 10u), parameters by name
//   (case-insensitive), + - * / and ^ or ** (power, right-associative),
//   unary + - !, comparisons (== != < > <= >=, 1 or 0), && ||, c ? a : b,
//   parentheses, the constant pi, and the functions
//   abs sqrt exp ln log (natural) log10 sin cos tan asin acos atan sinh cosh
//   tanh floor ceil int (toward 0) nint round sgn sign min max pow pwr
//   (sign(x) |x|^y) atan2 hypot limit(x, lo, hi), and the netlist's own
//   functions (.func), which come first.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace mppt::circuit {

// A parameter's value by its lower-case name, nothing when it is not defined.
using ParameterLookup = std::function<std::optional<double>(std::string_view)>;

// A user function's value at its arguments by its lower-case name, nothing
// when there is no such function. May throw std::invalid_argument (a wrong
// number of arguments, an error in its body).
using FunctionLookup = std::function<std::optional<double>(std::string_view, const std::vector<double>&)>;

// The value of `text`. Throws std::invalid_argument saying what is wrong
// (a syntax error and where, an unknown parameter or function, a result
// that is not a finite number).
double evaluate_expression(std::string_view text, const ParameterLookup& lookup, const FunctionLookup& functions = {});

}  // namespace mppt::circuit

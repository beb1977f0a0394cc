/*
 * Evaluates an infix expression while it parses it, without building a tree. A recursive-descent
 * Parser holds the text, a cursor and a nesting depth. Each precedence method calls the next
 * tighter one, from ternary down to primary, and returns the double it has computed. Numbers go to
 * spice_number, bare names to the parameter lookup, and calls to the user function lookup before
 * the built-in table. Every error throws std::invalid_argument with a 1-based character position,
 * and evaluate_expression then refuses a result that is not finite.
 */
#include "circuit/spice_expression.hpp"

#include <cctype>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "circuit/spice_number.hpp"

namespace mppt::circuit {

namespace {

// A name starts with a letter or '_', and after that may also hold digits and '.', so "r.load2" is
// read as one name.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Zero gives 0. A NaN also gives 0, because both comparisons are false for it.
double sign_of(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

// Recursive descent over the text, one precedence level per function.
class Parser {
public:
    Parser(std::string_view text, const ParameterLookup& lookup, const FunctionLookup& functions)
        : text_(text), lookup_(lookup), functions_(functions) {}

    // The whole text must be used up, so "1 2" parses "1" and then fails with "unexpected '2'" at
    // character 3.
    double parse() {
        const double value = ternary();
        skip_space();
        if (at_ < text_.size()) fail("unexpected '" + std::string(1, text_[at_]) + "'");
        return value;
    }

private:
    // The position is at_ + 1, so it counts from 1 for the reader.
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument("'" + std::string(text_) + "': " + what + " at character " +
                                    std::to_string(at_ + 1));
    }

    void skip_space() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    }

    // Consumes `op` if it comes next (and is not the start of a longer one in `longer`).
    bool take(std::string_view op, std::string_view not_followed_by = "") {
        skip_space();
        if (text_.substr(at_, op.size()) != op) return false;
        const std::size_t after = at_ + op.size();
        // A '*' that is directly followed by '*' is never taken as multiplication, and a '!'
        // followed by '=' is never taken as logical not, so the longer operator stays whole.
        if (after < text_.size() && not_followed_by.find(text_[after]) != std::string_view::npos) return false;
        at_ = after;
        return true;
    }

    // Each level of parentheses, call, '?', sign or power recurses: a bound
    // on the nesting keeps a hostile file from exhausting the stack.
    class Nesting {
    public:
        // Depth is counted in ternary and unary, and a parenthesis level passes through both. Each
        // pair of parentheses therefore costs two of the kMaxDepth levels, which allows roughly 99
        // nested pairs. The destructor gives the level back as the recursion unwinds, including
        // when fail throws deeper down.
        explicit Nesting(Parser& p) : p_(p) {
            if (++p_.depth_ > kMaxDepth) p_.fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        ~Nesting() { --p_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& p_;
    };

    // The branches recurse into ternary, so "a ? b : c ? d : e" groups as a ? b : (c ? d : e).
    // Both branches are parsed and evaluated, so an error in the branch not chosen, such as a
    // division by zero, still throws.
    double ternary() {
        const Nesting nesting(*this);
        const double condition = logical_or();
        if (!take("?")) return condition;
        const double yes = ternary();
        if (!take(":")) fail("'?' without its ':'");
        const double no = ternary();
        return condition != 0.0 ? yes : no;
    }

    // The loop groups from the left and gives 1 or 0. The right operand is always evaluated, even
    // when the left one already decides the result; logical_and behaves the same way.
    double logical_or() {
        double x = logical_and();
        while (take("||")) {
            const double y = logical_and();
            x = (x != 0.0 || y != 0.0) ? 1.0 : 0.0;
        }
        return x;
    }

    double logical_and() {
        double x = comparison();
        while (take("&&")) {
            const double y = comparison();
            x = (x != 0.0 && y != 0.0) ? 1.0 : 0.0;
        }
        return x;
    }

    // At most one comparison is read at this level. In "1 < 2 < 3", the second '<' is left over
    // and parse fails on it. The two-character operators are tried before '<' and '>', so "<=" is
    // never read as '<' followed by a stray '='.
    double comparison() {
        const double x = sum();
        if (take("==")) return x == sum() ? 1.0 : 0.0;
        if (take("!=")) return x != sum() ? 1.0 : 0.0;
        if (take("<=")) return x <= sum() ? 1.0 : 0.0;
        if (take(">=")) return x >= sum() ? 1.0 : 0.0;
        if (take("<")) return x < sum() ? 1.0 : 0.0;
        if (take(">")) return x > sum() ? 1.0 : 0.0;
        return x;
    }

    // Groups from the left: "8 - 3 - 2" is (8 - 3) - 2 = 3.
    double sum() {
        double x = product();
        for (;;) {
            if (take("+")) x += product();
            else if (take("-")) x -= product();
            else return x;
        }
    }

    double product() {
        double x = unary();
        for (;;) {
            if (take("*", "*")) x *= unary();
            else if (take("/")) {
                const double y = unary();
                // Only an exact zero divisor is refused, and the position reported is just past
                // it. A divisor that rounds to a tiny nonzero value divides normally.
                if (y == 0.0) fail("division by zero");
                x /= y;
            } else return x;
        }
    }

    // Unary binds looser than power, so "-2^2" is -(2^2) = -4. The '+' sign is simply dropped.
    double unary() {
        const Nesting nesting(*this);
        if (take("-")) return -unary();
        if (take("+")) return unary();
        if (take("!", "=")) return unary() == 0.0 ? 1.0 : 0.0;
        return power();
    }

    double power() {
        const double base = primary();
        // The exponent is parsed by unary, which makes power right-associative and lets it take a
        // sign. For example, "2^3^2" = 2^9 = 512 and "2^-1" = 0.5.
        if (take("^") || take("**")) return std::pow(base, unary());
        return base;
    }

    double primary() {
        skip_space();
        if (at_ >= text_.size()) fail("a value is missing");
        const char c = text_[at_];
        if (c == '(') {
            ++at_;
            const double x = ternary();
            if (!take(")")) fail("'(' without its ')'");
            return x;
        }
        // A number may begin with '.', as in ".5".
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number();
        if (is_name_start(c)) return name();
        fail("unexpected '" + std::string(1, c) + "'");
    }

    // The token runs over digits and dots, then an exponent, but only when a digit follows the 'e'
    // and its optional sign. After that come any letters, read as scale and unit ("2.2k", "10uF",
    // "1e-3"). The whole token goes to spice_number. For example, "1.2.3" is scanned as one token
    // and refused as not a number.
    double number() {
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) ++at_;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            std::size_t k = at_ + 1;
            if (k < text_.size() && (text_[k] == '+' || text_[k] == '-')) ++k;
            if (k < text_.size() && std::isdigit(static_cast<unsigned char>(text_[k]))) {
                at_ = k;
                while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
            }
        }
        while (at_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at_]))) ++at_;  // scale, unit
        const auto x = spice_number(text_.substr(start, at_ - start));
        if (!x) fail("'" + std::string(text_.substr(start, at_ - start)) + "' is not a number");
        return *x;
    }

    // The name is lower-cased, so "R1" and "r1" look up the same parameter. A '(' after it (spaces
    // allowed) makes it a call. "pi" is used only when the lookup knows no parameter of that name.
    // For an unknown name the cursor is moved back so that the error points at the name's first
    // character.
    double name() {
        const std::size_t start = at_;
        while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
        std::string id(text_.substr(start, at_ - start));
        for (char& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (take("(")) return call(id);
        if (const auto value = lookup_(id)) return *value;
        if (id == "pi") return std::numbers::pi;
        at_ = start;
        fail("unknown parameter '" + id + "'");
    }

    // start is just past the '('. Each argument is a full ternary expression and arguments are
    // separated by commas; "f()" gives an empty list. User functions are tried first, so a .func
    // can hide a built-in of the same name.
    double call(const std::string& function) {
        const std::size_t start = at_;
        std::vector<double> a;
        if (!take(")")) {
            do a.push_back(ternary());
            while (take(","));
            if (!take(")")) fail("a call of " + function + " without its ')'");
        }
        if (functions_) {
            if (const auto value = functions_(function, a)) return *value;
        }
        const auto arity = [&](std::size_t n) {
            if (a.size() != n) {
                at_ = start;
                fail(function + " takes " + std::to_string(n) + " argument" + (n == 1 ? "" : "s") + ", not " +
                     std::to_string(a.size()));
            }
        };
        struct Unary {
            const char* name;
            double (*f)(double);
        };
        // One-argument built-ins: "log" is natural like "ln", "int" truncates toward zero, and
        // "nint" and "round" round halves away from zero, so round(-2.5) = -3.
        static const Unary unary_functions[] = {
            {"abs", [](double x) { return std::fabs(x); }},   {"sqrt", [](double x) { return std::sqrt(x); }},
            {"exp", [](double x) { return std::exp(x); }},    {"ln", [](double x) { return std::log(x); }},
            {"log", [](double x) { return std::log(x); }},    {"log10", [](double x) { return std::log10(x); }},
            {"sin", [](double x) { return std::sin(x); }},    {"cos", [](double x) { return std::cos(x); }},
            {"tan", [](double x) { return std::tan(x); }},    {"asin", [](double x) { return std::asin(x); }},
            {"acos", [](double x) { return std::acos(x); }},  {"atan", [](double x) { return std::atan(x); }},
            {"sinh", [](double x) { return std::sinh(x); }},  {"cosh", [](double x) { return std::cosh(x); }},
            {"tanh", [](double x) { return std::tanh(x); }},  {"floor", [](double x) { return std::floor(x); }},
            {"ceil", [](double x) { return std::ceil(x); }},  {"int", [](double x) { return std::trunc(x); }},
            {"nint", [](double x) { return std::round(x); }}, {"round", [](double x) { return std::round(x); }},
            {"sgn", [](double x) { return sign_of(x); }},     {"sign", [](double x) { return sign_of(x); }},
        };
        for (const Unary& u : unary_functions) {
            if (function == u.name) {
                arity(1);
                return u.f(a[0]);
            }
        }
        // min and max take two or more arguments; fewer fails as "takes 2 arguments". The fold
        // starts from a[0] and visits a[0] again, which does not change the result, for example
        // min(3, 1, 2) = 1.
        if (function == "min" || function == "max") {
            if (a.size() < 2) arity(2);
            double x = a[0];
            for (double y : a) x = function == "min" ? std::fmin(x, y) : std::fmax(x, y);
            return x;
        }
        // The comma operator runs the arity check first, which throws on a mismatch, and only then
        // computes the value.
        if (function == "pow") return arity(2), std::pow(a[0], a[1]);
        // pwr keeps the sign of its base: pwr(-8, 1/3) = -2, where pow(-8, 1/3) would give NaN.
        if (function == "pwr") return arity(2), sign_of(a[0]) * std::pow(std::fabs(a[0]), a[1]);
        if (function == "atan2") return arity(2), std::atan2(a[0], a[1]);
        if (function == "hypot") return arity(2), std::hypot(a[0], a[1]);
        // Clamps with max and then min, so limit(5, 0, 3) = 3. When lo > hi the result is always
        // hi.
        if (function == "limit") return arity(3), std::fmin(std::fmax(a[0], a[1]), a[2]);
        at_ = start;
        fail("unknown function '" + function + "'");
    }

    // These are a view and references to the caller's objects, so a Parser must not outlive the
    // call's arguments. It lives only as a temporary inside evaluate_expression.
    std::string_view text_;
    const ParameterLookup& lookup_;
    const FunctionLookup& functions_;
    std::size_t at_ = 0;
    static constexpr int kMaxDepth = 200;
    int depth_ = 0;
};

}  // namespace

// Non-finite values are only refused at the end, so steps in between may overflow. For example, "1
// / exp(1000)" divides by infinity and gives 0, which is accepted, while "sqrt(-1)" or "ln(0)" is
// refused here.
double evaluate_expression(std::string_view text, const ParameterLookup& lookup, const FunctionLookup& functions) {
    const double value = Parser(text, lookup, functions).parse();
    if (!std::isfinite(value)) {
        throw std::invalid_argument("'" + std::string(text) +
                                    "' is not a finite number (a root or logarithm of a "
                                    "negative number, or an overflow)");
    }
    return value;
}

}  // namespace mppt::circuit

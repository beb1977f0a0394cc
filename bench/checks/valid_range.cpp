#include "checks/valid_range.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace mppt::checks {

namespace {

std::string with_unit(double x, std::string_view unit) {
    std::string s = number_text(x);
    if (!unit.empty()) s.append(" ").append(unit);
    return s;
}

}  // namespace

std::string number_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string ValidRange::describe() const {
    const bool has_low = std::isfinite(lowest);
    const bool has_high = std::isfinite(highest);
    if (has_low && has_high) {
        if (lowest_included && highest_included) {
            return "from " + number_text(lowest) + " to " + with_unit(highest, unit);
        }
        return "between " + number_text(lowest) + (lowest_included ? " (included)" : "") + " and " +
               with_unit(highest, unit) + (highest_included ? " (included)" : "");
    }
    if (has_low) return lowest_included ? with_unit(lowest, unit) + " or more" : "more than " + with_unit(lowest, unit);
    if (has_high) {
        return highest_included ? with_unit(highest, unit) + " or less" : "less than " + with_unit(highest, unit);
    }
    return unit.empty() ? std::string("a finite number") : "a finite number of " + std::string(unit);
}

ReadNumber read_number(std::string_view text) {
    const std::string copy(text);  // strtod needs the terminating zero
    const char* begin = copy.c_str();
    char* end = nullptr;
    errno = 0;
    const double x = std::strtod(begin, &end);
    if (copy.empty() || end != begin + copy.size() || std::isspace(static_cast<unsigned char>(copy.front())) ||
        std::isnan(x)) {
        return {0.0, "is not a number"};
    }
    if (errno == ERANGE) {
        if (std::isinf(x)) return {x, "overflows (it is too large for a double)"};
        // glibc also flags results it had to round into the subnormals.
        if (x == 0.0) return {x, "underflows (it is too close to 0 for a double)"};
    }
    return {x, {}};
}

std::string ValidRange::problem_of_text(std::string_view text, double& value) const {
    const ReadNumber read = read_number(text);
    if (!read.why.empty()) {
        std::string s =
            std::string(quantity) + " '" + std::string(text) + "' " + read.why + ": it must be " + describe();
        if (!advice.empty()) s.append("; ").append(advice);
        return s;
    }
    value = read.value;
    return problem(read.value, text);
}

std::string ValidRange::problem(double x, std::string_view as_written) const {
    if (contains(x)) return {};
    std::string s(quantity);
    s.append(" ").append(as_written.empty() ? number_text(x) : std::string(as_written));
    if (!unit.empty()) s.append(" ").append(unit);
    if (!std::isfinite(x)) {
        s.append(" is not a finite number");
        if (std::isfinite(lowest) || std::isfinite(highest)) s.append(": it must be ").append(describe());
        return s;
    }
    s.append(" is out of range: it must be ").append(describe());
    if (!advice.empty()) s.append("; ").append(advice);
    return s;
}

std::string at(std::string_view where, const std::string& problem) {
    if (problem.empty()) return {};
    return std::string(where) + ": " + problem;
}

}  // namespace mppt::checks

#include "tune/tune_space.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "checks/item_list.hpp"

namespace mppt::tune {

Bound parse_bound(const std::string& text) {
    const std::size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    if (eq == std::string::npos || name.empty()) {
        throw std::invalid_argument("--bounds '" + text + "' is not KEY=LOW,HIGH[,log] (e.g. step=0.05,0.5)");
    }
    const sweep::VaryKey* key = sweep::vary_key_named(name);
    if (key == nullptr) throw std::invalid_argument("--bounds: " + sweep::unknown_key(name));
    const std::vector<std::string> items = checks::list_items(text.substr(eq + 1));
    const bool log = items.size() == 3 && items[2] == "log";
    if (items.size() != 2 && !log) {
        throw std::invalid_argument("--bounds " + name + ": '" + text.substr(eq + 1) +
                                    "' is not LOW,HIGH or LOW,HIGH,log");
    }
    Bound b{key, 0.0, 0.0, log};
    for (int k = 0; k < 2; ++k) {
        double& x = k == 0 ? b.low : b.high;
        if (std::string why = key->range.problem_of_text(items[static_cast<std::size_t>(k)], x); !why.empty()) {
            throw std::invalid_argument("--bounds " + name + ": " + why);
        }
        if (std::string why = sweep::value_problem(*key, x); !why.empty()) {
            throw std::invalid_argument("--bounds " + why);
        }
    }
    if (!(b.low < b.high)) {
        throw std::invalid_argument(
            fmt::format("--bounds {}: the low bound {} must be below the high bound {}", name, items[0], items[1]));
    }
    if (log && !(b.low > 0.0)) {
        throw std::invalid_argument("--bounds " + name + ": a log scale needs a low bound above 0");
    }
    return b;
}

void check_distinct(const std::vector<Bound>& bounds) {
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        for (std::size_t j = 0; j < k; ++j) {
            if (bounds[j].key == bounds[k].key) {
                throw std::invalid_argument("--bounds: '" + std::string(bounds[k].key->name) +
                                            "' is bounded twice; give each key once");
            }
        }
    }
}

double value_at(const Bound& b, double u) {
    u = std::clamp(u, 0.0, 1.0);
    double x = b.log ? b.low * std::pow(b.high / b.low, u) : b.low + u * (b.high - b.low);
    // Six significant digits: a setting as printed is the setting that ran,
    // and the search does not tell apart what a user could not type.
    x = std::strtod(fmt::format("{:.6g}", x).c_str(), nullptr);
    if (b.key->whole()) x = std::round(x);
    return std::clamp(x, b.low, b.high);
}

sweep::SweepPoint point_at(const bench::RunSettings& base, const std::vector<Bound>& bounds,
                           const std::vector<double>& u) {
    sweep::SweepPoint p{base.host_step_s, base.step_v, base.period_ticks};
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        const double x = value_at(bounds[k], u[k]);
        const sweep::VaryKey* key = bounds[k].key;
        if (key == &sweep::host_step_key()) {
            p.host_step_s = x;
        } else if (key == &sweep::step_key()) {
            p.step_v = x;
        } else if (key == &sweep::period_key()) {
            p.period_ticks = x;
        } else {
            p.others.push_back({key, x});
        }
    }
    return p;
}

std::vector<std::vector<double>> latin_hypercube(std::size_t count, std::size_t dims, unsigned long long seed) {
    // The generator's raw output, which the standard fixes; the library's
    // distributions may differ between implementations.
    std::mt19937_64 random(seed);
    const auto unit = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    std::vector<std::vector<double>> points(count, std::vector<double>(dims));
    std::vector<std::size_t> slices(count);
    for (std::size_t d = 0; d < dims; ++d) {
        for (std::size_t k = 0; k < count; ++k) slices[k] = k;
        for (std::size_t k = count; k > 1; --k) {  // Fisher-Yates, with the raw output
            std::swap(slices[k - 1], slices[static_cast<std::size_t>(random() % k)]);
        }
        for (std::size_t k = 0; k < count; ++k) {
            points[k][d] = (static_cast<double>(slices[k]) + unit()) / static_cast<double>(count);
        }
    }
    return points;
}

std::string describe_bound(const Bound& b) {
    return fmt::format("{}={}..{}{}{}{}", b.key->name, checks::number_text(b.low), checks::number_text(b.high),
                       b.key->unit.empty() ? "" : " ", b.key->unit, b.log ? " (log scale)" : "");
}

}  // namespace mppt::tune

#pragma once

// The space a tune searches: each key between its bounds, linear or
// logarithmic, mapped to the unit cube the optimiser works in, so that one
// step of the search means the same share of every key's range.

#include <cstddef>
#include <string>
#include <vector>

#include "loop/run_settings.hpp"
#include "sweep/sweep_runner.hpp"
#include "sweep/vary_keys.hpp"

namespace mppt::tune {

struct Bound {
    const sweep::VaryKey* key = nullptr;
    double low = 0.0;
    double high = 0.0;
    bool log = false;  // searched on a logarithmic scale (both bounds above zero)
};

// Reads "KEY=LOW,HIGH" or "KEY=LOW,HIGH,log". Throws std::invalid_argument
// naming the key and saying what is wrong: an unknown key, a bound outside
// the key's range, LOW not below HIGH, a log scale over zero.
Bound parse_bound(const std::string& text);

// Refuses a key bounded twice, naming it; throws std::invalid_argument.
void check_distinct(const std::vector<Bound>& bounds);

// The key's value at `u` in [0, 1] (0: low, 1: high), to six significant
// digits, and rounded for a key of whole numbers.
double value_at(const Bound& bound, double u);

// The sweep point of a place in the cube: `base`'s host step, step and
// period unless bounded, and the other bounded keys in the order given.
sweep::SweepPoint point_at(const bench::RunSettings& base, const std::vector<Bound>& bounds,
                           const std::vector<double>& u);

// `count` points spread over the unit cube of `dims` dimensions, a Latin
// hypercube: in every dimension each of `count` equal slices holds one
// point. The same seed gives the same points on every machine.
std::vector<std::vector<double>> latin_hypercube(std::size_t count, std::size_t dims, unsigned long long seed);

// "KEY=LOW..HIGH UNIT[, log]" for reports.
std::string describe_bound(const Bound& bound);

}  // namespace mppt::tune

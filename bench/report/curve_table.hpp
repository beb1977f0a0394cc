#pragma once

#include <cstdio>

#include "pv/curve_samples.hpp"

namespace mppt::report {

// The curve's open-circuit voltage and short-circuit current, then one row
// per maximum of P(V) in order of voltage (V, I, P), the global one marked.
void print_curve_peaks(std::FILE* out, const pv::CurveSamples& curve);

}  // namespace mppt::report

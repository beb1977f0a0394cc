#pragma once

#include <filesystem>

#include "pv/curve_samples.hpp"

namespace mppt::report {

// The header of a curve's CSV file: voltage, current, power and whether the
// row is a maximum of P(V) (0 no, 1 a local maximum, 2 the global maximum).
inline constexpr const char* kCurveCsvHeader = "v_v,i_a,p_w,peak\n";

// Writes the sampled curve, one row per point in order of voltage, numbers
// as printf's %.9g, through OutputFile (whole or not at all).
void write_curve_csv(const std::filesystem::path& file, const pv::CurveSamples& curve);

}  // namespace mppt::report

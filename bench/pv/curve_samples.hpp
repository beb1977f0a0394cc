#pragma once

// The array's curve at one set of conditions as numbers to print, write and
// draw: its maxima (one on a curve without shading, one per peak of a shaded
// string) and the curve sampled from short circuit to open circuit.

#include <cstddef>
#include <vector>

#include "pv/conditions.hpp"
#include "pv/iv_curve.hpp"
#include "pv/pv_array.hpp"

namespace mppt::pv {

struct CurveSamples {
    double voc_v = 0.0;
    double isc_a = 0.0;
    // Every local maximum of P(V), in order of voltage.
    std::vector<OperatingPoint> peaks;
    std::size_t global = 0;  // index in peaks of the largest
    // Evenly spaced voltages from 0 to voc_v (both ends included) with the
    // peaks' exact points put in among them: in order of voltage.
    std::vector<OperatingPoint> points;

    const OperatingPoint& global_peak() const { return peaks[global]; }
    // True when the point is one of the peaks (the same voltage).
    bool is_peak(const OperatingPoint& p) const;
};

inline constexpr std::size_t kMinCurveSamples = 2;

// The curve at `conditions`, sampled at `samples` evenly spaced voltages
// (kMinCurveSamples or more) plus the peaks. Throws std::invalid_argument
// for conditions the array refuses and too few samples.
CurveSamples sample_curve(const PvArray& array, const Conditions& conditions, std::size_t samples);

}  // namespace mppt::pv

#include "pv/curve_samples.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace mppt::pv {

namespace {

template <class Curve>
void sample_evenly(const Curve& curve, std::size_t samples, CurveSamples& out) {
    out.voc_v = curve.open_circuit_voltage();
    out.isc_a = curve.short_circuit_current();
    out.points.reserve(samples + out.peaks.size());
    for (std::size_t k = 0; k < samples; ++k) {
        // The last sample is Voc itself, not a sum of rounded steps.
        const double v =
            k + 1 == samples ? out.voc_v : out.voc_v * static_cast<double>(k) / static_cast<double>(samples - 1);
        const double i = curve.current(v);
        out.points.push_back({v, i, v * i});
    }
}

}  // namespace

bool CurveSamples::is_peak(const OperatingPoint& p) const {
    return std::any_of(peaks.begin(), peaks.end(), [&](const OperatingPoint& q) { return q.v == p.v; });
}

CurveSamples sample_curve(const PvArray& array, const Conditions& conditions, std::size_t samples) {
    if (samples < kMinCurveSamples) {
        throw std::invalid_argument(
            fmt::format("{} sample(s) cannot draw a curve: give {} or more", samples, kMinCurveSamples));
    }
    CurveSamples out;
    if (array.needs_string_curve(conditions)) {
        const StringCurve curve = array.string_curve(conditions);
        for (const PowerPeak& peak : curve.peaks()) out.peaks.push_back(peak.point);
        sample_evenly(curve, samples, out);
    } else {
        const IvCurve curve = array.curve(conditions);
        out.peaks.push_back(curve.maximum_power_point());
        sample_evenly(curve, samples, out);
    }
    if (out.peaks.empty()) {
        // A curve without a rise (no light): its best sample stands for the maximum.
        out.peaks.push_back(
            *std::max_element(out.points.begin(), out.points.end(),
                              [](const OperatingPoint& a, const OperatingPoint& b) { return a.p < b.p; }));
    }
    out.global = static_cast<std::size_t>(
        std::max_element(out.peaks.begin(), out.peaks.end(),
                         [](const OperatingPoint& a, const OperatingPoint& b) { return a.p < b.p; }) -
        out.peaks.begin());
    for (const OperatingPoint& peak : out.peaks) {
        auto at = std::lower_bound(out.points.begin(), out.points.end(), peak.v,
                                   [](const OperatingPoint& p, double v) { return p.v < v; });
        if (at != out.points.end() && at->v == peak.v) *at = peak;
        else out.points.insert(at, peak);
    }
    return out;
}

}  // namespace mppt::pv

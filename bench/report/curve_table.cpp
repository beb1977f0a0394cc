#include "report/curve_table.hpp"

#include <fmt/format.h>

namespace mppt::report {

void print_curve_peaks(std::FILE* out, const pv::CurveSamples& curve) {
    fmt::print(out, "open circuit {:.3f} V, short circuit {:.4f} A\n", curve.voc_v, curve.isc_a);
    fmt::print(out, "{:<6} {:>10} {:>10} {:>10}   {}\n", "peak", "V [V]", "I [A]", "P [W]", "maximum");
    for (std::size_t k = 0; k < curve.peaks.size(); ++k) {
        const pv::OperatingPoint& p = curve.peaks[k];
        fmt::print(out, "{:<6} {:>10.3f} {:>10.4f} {:>10.3f}   {}\n", k + 1, p.v, p.i, p.p,
                   k == curve.global ? "global" : "local");
    }
    if (curve.peaks.size() > 1) {
        const pv::OperatingPoint& g = curve.global_peak();
        fmt::print(out,
                   "{} maxima: a tracker that follows the local slope of P(V) can settle on a local one; "
                   "the global one is {:.3f} W at {:.3f} V\n",
                   curve.peaks.size(), g.p, g.v);
    }
}

}  // namespace mppt::report

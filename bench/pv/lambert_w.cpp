#include "pv/lambert_w.hpp"

#include <cmath>
#include <limits>

namespace mppt::pv {

double lambert_w0_of_exp(double log_z) {
    if (std::isnan(log_z)) return log_z;
    if (log_z == std::numeric_limits<double>::infinity()) return log_z;
    // Below this, W(z) = z - z^2 + ... and z^2 is under half an ulp of z.
    if (log_z < -40.0) return std::exp(log_z);

    double w;
    if (log_z < 1.0) {
        // (2,2) Pade approximant at 0: W(z) = z - z^2 + 3/2 z^3 + O(z^4).
        const double z = std::exp(log_z);
        w = z * (1.0 + 4.0 / 3.0 * z) / (1.0 + 7.0 / 3.0 * z + 5.0 / 6.0 * z * z);
    } else {
        // Asymptotic start: W ~ L - ln L + ln L / L.
        const double ln_l = std::log(log_z);
        w = log_z - ln_l + ln_l / log_z;
    }
    // Fritsch-Shafer-Crowley iteration on w + ln w = log_z: fourth order, so
    // from either start two passes reach full precision; the rest are a
    // guard that exits on the first negligible correction.
    for (int pass = 0; pass < 6; ++pass) {
        const double r = log_z - std::log(w) - w;
        const double wp1 = 1.0 + w;
        const double q = 2.0 * wp1 * (wp1 + 2.0 / 3.0 * r);
        const double e = r / wp1 * (q - r) / (q - 2.0 * r);
        w += w * e;
        if (std::abs(e) < 4.0 * std::numeric_limits<double>::epsilon()) break;
    }
    return w;
}

double lambert_w0(double z) {
    if (z < 0.0) return std::numeric_limits<double>::quiet_NaN();
    // The series W(z) = z - z^2 + 3/2 z^3 - ..., exact where its next term is
    // below an ulp; spares the logarithm's rounding for small arguments.
    if (z < 1e-8) return z * (1.0 - z * (1.0 - 1.5 * z));
    return lambert_w0_of_exp(std::log(z));
}

}  // namespace mppt::pv

#include "pv/omega_table.hpp"

#include "pv/lambert_w.hpp"

namespace mppt::pv {

const OmegaTable& OmegaTable::instance() {
    static const OmegaTable table;
    return table;
}

OmegaTable::OmegaTable() {
    constexpr double h = 1.0 / kPatchesPerUnit;  // a power of two: scaling is exact
    for (int patch = 0; patch < kPatches; ++patch) {
        const double centre = (patch - kHalfPatches) * h;
        // Taylor coefficients w[n] of Omega about the centre, in L. From
        // (1 + w) w' = w, the coefficient of s^n gives
        // (n + 1) w[n+1] (1 + w[0]) = w[n] - sum_{m=1..n} w[m] (n - m + 1) w[n-m+1].
        double w[kDegree + 1];
        w[0] = lambert_w0_of_exp(centre);
        for (int n = 0; n < kDegree; ++n) {
            double sum = 0.0;
            for (int m = 1; m <= n; ++m) sum += w[m] * (n - m + 1) * w[n - m + 1];
            w[n + 1] = (w[n] - sum) / ((n + 1) * (1.0 + w[0]));
        }
        // Stored for the patch variable x = (L - centre) / h.
        double scale = 1.0;
        for (int n = 0; n <= kDegree; ++n) {
            coefficients_[patch * (kDegree + 1) + n] = w[n] * scale;
            scale *= h;
        }
    }
}

}  // namespace mppt::pv

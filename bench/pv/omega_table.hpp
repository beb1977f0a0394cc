#pragma once

#include <cstdint>
#include <cstring>

namespace mppt::pv {

// Omega(L) = W(exp(L)), the Lambert W function in the logarithmic form that
// the explicit single-diode current needs (Wright's omega function: R. M.
// Corless, D. J. Jeffrey, "The Wright omega function", Artificial
// Intelligence, Automated Reasoning, and Symbolic Computation, LNCS 2385
// (2002) 76-89), as a table of Taylor polynomials:
// one patch per 1/16 of L over [-48, 48], each of degree 7 about its centre.
// The coefficients come from the exact W at the centre through the
// recurrence of (1 + w) w' = w, so every patch is the function's own series;
// the truncation error is below 1e-16 relative (the series converges within
// a radius of at least pi), leaving only the rounding of the evaluation.
// One evaluation is a handful of multiplications: no exponential, logarithm
// or division, which is what makes the per-step current cheap.
class OmegaTable {
public:
    static constexpr int kPatchesPerUnit = 16;
    static constexpr int kHalfRange = 48;  // L in [-48, 48]
    static constexpr int kHalfPatches = kHalfRange * kPatchesPerUnit;
    static constexpr int kDegree = 7;

    // The one table of the process, built on first use (a few hundred
    // microseconds) and read-only after.
    static const OmegaTable& instance();

    // Omega at L = t / kPatchesPerUnit; t must satisfy |t| < kHalfPatches.
    double at(double t) const {
        // Adding 1.5 * 2^52 rounds t to the nearest integer n (IEEE double,
        // round to nearest) and leaves n in the low bits of the mantissa,
        // two's complement for negative n: shorter than a conversion to int
        // and back, which matters on the per-step path.
        constexpr double kRound = 6755399441055744.0;
        const double shifted = t + kRound;
        const double x = t - (shifted - kRound);  // in [-1/2, 1/2]
        std::int64_t bits;
        std::memcpy(&bits, &shifted, sizeof bits);
        const double* c = coefficients_ + (static_cast<std::int32_t>(bits) + kHalfPatches) * (kDegree + 1);
        // Estrin's scheme: a shallow dependency chain instead of Horner's.
        const double x2 = x * x;
        const double x4 = x2 * x2;
        const double p01 = c[0] + c[1] * x;
        const double p23 = c[2] + c[3] * x;
        const double p45 = c[4] + c[5] * x;
        const double p67 = c[6] + c[7] * x;
        return (p01 + p23 * x2) + (p45 + p67 * x2) * x4;
    }

private:
    OmegaTable();
    static constexpr int kPatches = 2 * kHalfPatches + 1;
    double coefficients_[kPatches * (kDegree + 1)];
};

}  // namespace mppt::pv

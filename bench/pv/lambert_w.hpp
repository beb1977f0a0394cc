#pragma once

// The principal branch W0 of the Lambert W function, w e^w = z, for z >= 0.
//   Start: below ln z = 1 the (2,2) Pade approximant of the series
//   W = z - z^2 + 3/2 z^3 - ..., above it the asymptotic expansion
//   W ~ L - ln L + ln L / L (L = ln z); series and expansion as in
//   R. M. Corless, G. H. Gonnet, D. E. G. Hare, D. J. Jeffrey, D. E. Knuth,
//   "On the Lambert W function", Adv. Comput. Math. 5 (1996) 329-359.
//   Iteration: F. N. Fritsch, R. E. Shafer, W. P. Crowley, "Algorithm 443:
//   Solution of the transcendental equation w e^w = x", Commun. ACM 16 (1973)
//   123-124, on w + ln w = ln z: with r = ln z - ln w - w and
//   q = 2 (1 + w) (1 + w + 2r/3), w <- w (1 + r / (1 + w) (q - r) / (q - 2r)),
//   fourth order.

namespace mppt::pv {

// Principal branch of the Lambert W function at z = exp(log_z), for any real
// log_z: W(exp(log_z)) solves w + ln w = log_z. Taking the logarithm keeps
// arguments far beyond the range of a double (the diode term near and past
// the open-circuit voltage) exact to a few ulp instead of overflowing.
double lambert_w0_of_exp(double log_z);

// Principal branch at z >= 0 (NaN for negative z).
double lambert_w0(double z);

}  // namespace mppt::pv

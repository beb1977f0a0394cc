#pragma once

namespace mppt::pv {

// Principal branch of the Lambert W function at z = exp(log_z), for any real
// log_z: W(exp(log_z)) solves w + ln w = log_z. Taking the logarithm keeps
// arguments far beyond the range of a double (the diode term near and past
// the open-circuit voltage) exact to a few ulp instead of overflowing.
double lambert_w0_of_exp(double log_z);

// Principal branch at z >= 0 (NaN for negative z).
double lambert_w0(double z);

}  // namespace mppt::pv

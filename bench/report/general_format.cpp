#include "report/general_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mppt::report {

namespace {

// Powers of ten that doubles hold exactly.
constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxExactPow10 = 22;

char* exact(char* at, double x, int precision) noexcept {
    return std::to_chars(at, at + 32, x, std::chars_format::general, precision).ptr;
}

// Lays out `n` significant digits (no trailing zeros, n >= 1) of a value
// whose first digit has decimal exponent `exponent`, as %g does.
char* lay_out(char* at, const char* digits, int n, int exponent, int precision) noexcept {
    if (exponent < -4 || exponent >= precision) {
        *at++ = digits[0];
        if (n > 1) {
            *at++ = '.';
            std::memcpy(at, digits + 1, static_cast<std::size_t>(n - 1));
            at += n - 1;
        }
        *at++ = 'e';
        int e = exponent;
        *at++ = e < 0 ? '-' : '+';
        if (e < 0) e = -e;
        if (e >= 100) *at++ = static_cast<char>('0' + e / 100);
        *at++ = static_cast<char>('0' + (e / 10) % 10);
        *at++ = static_cast<char>('0' + e % 10);
        return at;
    }
    if (exponent < 0) {
        *at++ = '0';
        *at++ = '.';
        for (int z = -1; z > exponent; --z) *at++ = '0';
        std::memcpy(at, digits, static_cast<std::size_t>(n));
        return at + n;
    }
    const int whole = exponent + 1;
    for (int k = 0; k < whole; ++k) *at++ = k < n ? digits[k] : '0';
    if (n > whole) {
        *at++ = '.';
        std::memcpy(at, digits + whole, static_cast<std::size_t>(n - whole));
        at += n - whole;
    }
    return at;
}

}  // namespace

char* format_general(char* at, double x, int precision) noexcept {
    if (!std::isfinite(x) || precision < 1 || precision > 15) return exact(at, x, precision);
    if (x == 0.0) {
        if (std::signbit(x)) *at++ = '-';
        *at++ = '0';
        return at;
    }
    const double a = std::fabs(x);
    // The decimal exponent of the first digit, from the binary one (then
    // checked below through the scaled value's range): floor(log10(2) (e2 - 1)).
    std::uint64_t bits = 0;
    std::memcpy(&bits, &a, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0) return exact(at, x, precision);  // subnormal
    int exponent = ((biased - 1023) * 78913) >> 18;
    // Scale to precision digits before the point: s = a * 10^(precision - 1 - exponent),
    // one correctly rounded operation by an exact power of ten.
    auto scaled = [&](int e, double& s) {
        const int k = precision - 1 - e;
        if (k >= 0 && k <= kMaxExactPow10) s = a * kExactPow10[k];
        else if (k < 0 && -k <= kMaxExactPow10) s = a / kExactPow10[-k];
        else return false;
        return true;
    };
    double s = 0.0;
    if (!scaled(exponent, s)) return exact(at, x, precision);
    const double low = kExactPow10[precision - 1], high = kExactPow10[precision];
    if (s >= high) {
        ++exponent;
        if (!scaled(exponent, s)) return exact(at, x, precision);
    }
    if (!(s >= low && s < high)) return exact(at, x, precision);
    // s carries at most half an ulp of error (< 1.2e-7 below 1e9): away from
    // a tie, rounding it rounds the exact value; near one, the exact way.
    const double whole = static_cast<double>(static_cast<std::uint64_t>(s));  // floor: s > 0
    const double fraction = s - whole;
    if (std::fabs(fraction - 0.5) < 1e-6) return exact(at, x, precision);
    auto m = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1u : 0u);
    if (m == static_cast<std::uint64_t>(high)) {
        m = static_cast<std::uint64_t>(low);
        ++exponent;
    }
    char digits[16];
    for (int k = precision - 1; k >= 0; --k) {
        digits[k] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    int n = precision;
    while (n > 1 && digits[n - 1] == '0') --n;
    if (x < 0.0) *at++ = '-';
    return lay_out(at, digits, n, exponent, precision);
}

}  // namespace mppt::report

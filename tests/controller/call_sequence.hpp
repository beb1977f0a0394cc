#pragma once

// A fixed pseudo-random sequence of host calls that every build replays
// identically: an own 64-bit linear congruential generator and only exact
// conversions and plain double operations, because the standard library's
// engines and distributions are free to differ between implementations.
// Together with OutputDigest it lets builds for different platforms be
// compared bit for bit on the same calls.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace mppt::testing {

struct HostCall {
    double t;
    double in[4];  // v, i, step, period
};

// Whether a sequence sprinkles NaN, infinities and signed zeros among its
// inputs and times (about one call in 500).
enum class Specials { none, sprinkled };

class CallSequence {
public:
    explicit CallSequence(std::uint64_t seed, Specials specials = Specials::sprinkled)
        : state_(seed), specials_(specials == Specials::sprinkled) {}

    HostCall next() {
        // Mostly small forward steps, some below a tick and some jumping
        // back; the operating point walks in steps small enough to meet the
        // tolerances and large enough to cross them.
        const double r = unit();
        t_ += r < 0.05 ? -unit() * 0.01 : unit() * 5e-4;
        v_ += (unit() - 0.5) * (r < 0.5 ? 2e-4 : 0.5);
        i_ += (unit() - 0.5) * (r < 0.3 ? 0.02 : 0.3);
        // One draw per statement: the order of draws must not be left to the compiler.
        const double step = (unit() - 0.3) * 0.8;
        const double whole_period = below(9) - 2.0;
        const double period = whole_period + unit();
        HostCall call{t_, {v_, i_, step, period}};
        if (!specials_) return call;
        if (below(1000) == 0) {
            const int slot = below(4);
            call.in[slot] = special(below(5));
        }
        if (below(1000) == 0) call.t = special(below(3));
        return call;
    }

private:
    // Knuth's MMIX multiplier and increment; the high bits are the good ones.
    std::uint64_t bits() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return state_;
    }
    // [0, 1) from the top 53 bits: an exact conversion on every platform.
    double unit() { return static_cast<double>(bits() >> 11) * 0x1.0p-53; }
    int below(int n) { return static_cast<int>((bits() >> 33) % static_cast<std::uint64_t>(n)); }

    static double special(int k) {
        const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 0.0, -0.0};
        return values[k];
    }

    std::uint64_t state_;
    bool specials_;
    double t_ = 0.0;
    double v_ = 30.0;
    double i_ = 7.0;
};

// FNV-1a over the bit patterns of the outputs. Every NaN counts as one value:
// processors differ in the sign and payload of the NaN an invalid operation
// gives, and the controller attaches no meaning to either.
class OutputDigest {
public:
    void add(double x) {
        const std::uint64_t b = std::isnan(x) ? 0x7ff8000000000000ULL : std::bit_cast<std::uint64_t>(x);
        for (int k = 0; k < 8; ++k) {
            hash_ ^= (b >> (8 * k)) & 0xffU;
            hash_ *= 0x100000001b3ULL;
        }
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// The same bits, or both not a number (see OutputDigest).
inline bool same_bits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The seed and length every build replays; the line printed is what the
// cross-platform comparison reads.
inline constexpr std::uint64_t kSequenceSeed = 20261214;
inline constexpr int kSequenceCalls = 200000;

inline void print_digest(std::uint64_t digest, int calls) {
    std::printf("sequence digest %016llx over %d calls\n", static_cast<unsigned long long>(digest), calls);
}

}  // namespace mppt::testing

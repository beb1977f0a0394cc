#include "sensors/sensor_channel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace mppt::sensors {

namespace {

// SplitMix64: spreads (seed, stream) over the generator's seed space.
std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

SensorChannel::SensorChannel(const ChannelSettings& settings, double host_step_s, std::uint64_t seed,
                             std::uint64_t stream)
    : c_(settings),
      active_(settings.any()),
      dt_(host_step_s),
      filtering_(settings.cutoff_hz > 0.0),
      rng_(mix(seed ^ mix(stream))) {
    if (std::string why = check(c_); !why.empty()) throw std::invalid_argument("sensor: " + why);
    if (!(host_step_s > 0.0)) throw std::invalid_argument("sensor: the host step must be positive");
    if (filtering_) {
        const double tau = 1.0 / (2.0 * std::numbers::pi * c_.cutoff_hz);
        const double alpha = std::exp(-dt_ / tau);
        const double c = tau / dt_ * (1.0 - alpha);
        a0_ = alpha;
        a1_ = 1.0 - c;
        a2_ = c - alpha;
    }
    if (c_.bits > 0) {
        max_code_ = std::ldexp(1.0, c_.bits) - 1.0;
        lsb_ = c_.full_scale / (max_code_ + 1.0);
    }
    // Samples in flight at once: those taken within one delay and one host step.
    const double per_second = std::max(c_.rate_hz, 1.0 / dt_);
    const auto needed = static_cast<std::size_t>(std::ceil((c_.delay_s + dt_) * per_second)) + 3;
    std::size_t size = 4;
    while (size < needed) size *= 2;
    ring_.resize(size);
    mask_ = size - 1;
}

double SensorChannel::uniform_pm1() {
    rng_ += 0x9e3779b97f4a7c15ULL;  // SplitMix64
    std::uint64_t z = rng_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-52 - 1.0;
}

// Two standard normal values per accepted pair; the second is kept for the next call.
double SensorChannel::gaussian() {
    if (have_spare_) {
        have_spare_ = false;
        return spare_;
    }
    double x = 0.0, y = 0.0, q = 0.0;
    do {
        x = uniform_pm1();
        y = uniform_pm1();
        q = x * x + y * y;
    } while (q >= 1.0 || q == 0.0);
    const double f = std::sqrt(-2.0 * std::log(q) / q);
    spare_ = y * f;
    have_spare_ = true;
    return x * f;
}

double SensorChannel::convert(double value) {
    if (c_.noise_sd > 0.0) value += c_.noise_sd * gaussian();
    if (c_.bits > 0) value = std::clamp(std::floor(value / lsb_ + 0.5), 0.0, max_code_) * lsb_;
    return value;
}

void SensorChannel::take_sample(double t_sample, double value) {
    const double arrives = t_sample + c_.delay_s;
    if (count_ == ring_.size()) {  // cannot happen with the sizing above; drop the oldest rather than grow
        head_ = (head_ + 1) & mask_;
        --count_;
    }
    ring_[(head_ + count_) & mask_] = {arrives, convert(value)};
    ++count_;
}

// Most host steps take no sample and see none arrive (at 10 us and 20 kHz,
// three in five): those only move the filter; the others go through
// read_with_events, with the same arithmetic. Kept out of line: inlined into
// the closed loop, it changed how the compiler inlined the plant's substep
// there, and the run took more instructions in all.
double SensorChannel::read(double t_s, double x) {
    if (!active_) return x;
    if (started_ && c_.rate_hz > 0.0 && next_sample_t_ > t_s &&
        !(count_ > 0 && ring_[head_].arrives_s <= t_s + 1e-9 * dt_)) [[likely]] {
        const double y = filtering_ ? a0_ * y_prev_ + a1_ * x + a2_ * x_prev_ : x;
        x_prev_ = x, y_prev_ = y, t_prev_ = t_s;
        return held_;
    }
    return read_with_events(t_s, x);
}

double SensorChannel::read_with_events(double t_s, double x) {
    double y = x;
    if (!started_) {
        started_ = true;
        y_prev_ = x, x_prev_ = x, t_prev_ = t_s;
    } else if (filtering_) {
        y = a0_ * y_prev_ + a1_ * x + a2_ * x_prev_;
    }
    if (c_.rate_hz > 0.0) {
        // Every sample instant up to now, the filter's output interpolated to it.
        for (; next_sample_t_ <= t_s; next_sample_t_ = ++next_sample_index_ / c_.rate_hz) {
            const double span = t_s - t_prev_;
            const double w = span > 0.0 ? (next_sample_t_ - t_prev_) / span : 1.0;
            take_sample(next_sample_t_, y_prev_ + std::clamp(w, 0.0, 1.0) * (y - y_prev_));
        }
    } else {
        take_sample(t_s, y);
    }
    // Arrivals: a sample due now (to rounding) counts as arrived.
    const double now = t_s + 1e-9 * dt_;
    while (count_ > 0 && ring_[head_].arrives_s <= now) {
        held_ = ring_[head_].value;
        head_ = (head_ + 1) & mask_;
        --count_;
    }
    x_prev_ = x, y_prev_ = y, t_prev_ = t_s;
    return held_;
}

}  // namespace mppt::sensors

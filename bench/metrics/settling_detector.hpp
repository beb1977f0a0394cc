#pragma once

#include <cstddef>
#include <vector>

namespace mppt::metrics {

// Finds when a tracker has reached the maximum power point: the first
// instant at which the array's energy over the last `span` host steps is at
// least a fraction (99 %) of the energy the maximum power point offered over
// the same steps. Averaging over a span (1 ms in the bench) keeps a start-up
// transient that merely sweeps through the maximum from counting, and keeps
// the tracker's own dithering around it from hiding that it is there.
class SettlingDetector {
public:
    SettlingDetector(std::size_t span_steps, double fraction)
        : energy_(span_steps == 0 ? 1 : span_steps), mpp_energy_(energy_.size()), fraction_(fraction) {}

    // Adds one host step's energies; true once the span is full and reaches
    // the fraction of an energy there was to reach: in the dark (no energy
    // offered) nothing is reached, so a dark window has no t_99.
    bool add(double energy_j, double mpp_energy_j) noexcept {
        sum_ += energy_j - energy_[next_];
        mpp_sum_ += mpp_energy_j - mpp_energy_[next_];
        energy_[next_] = energy_j;
        mpp_energy_[next_] = mpp_energy_j;
        next_ = next_ + 1 == energy_.size() ? 0 : next_ + 1;
        if (filled_ < energy_.size()) ++filled_;
        return filled_ == energy_.size() && mpp_sum_ > 0.0 && sum_ >= fraction_ * mpp_sum_;
    }

private:
    std::vector<double> energy_;
    std::vector<double> mpp_energy_;
    double fraction_;
    double sum_ = 0.0;
    double mpp_sum_ = 0.0;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace mppt::metrics

#include "metrics/window_energy.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace mppt::metrics {

WindowIntegrator::WindowIntegrator(std::vector<TimeWindow> windows)
    : windows_(std::move(windows)), energies_(windows_.size()) {
    for (std::size_t k = 0; k < windows_.size(); ++k) {
        const TimeWindow& w = windows_[k];
        if (!(std::isfinite(w.start_s) && std::isfinite(w.end_s) && w.end_s > w.start_s)) {
            throw std::invalid_argument("window " + std::to_string(k) + " does not have a positive length");
        }
        if (k > 0 && w.start_s < windows_[k - 1].end_s) {
            throw std::invalid_argument("window " + std::to_string(k) + " starts before the previous one ends");
        }
    }
}

void WindowIntegrator::add(double t, double dt, double delivered_w, double available_w) noexcept {
    if (!(dt > 0.0)) return;
    const double end = t + dt;
    // A step earlier than the last one: find its first window afresh.
    if (next_ > 0 && t < windows_[next_ - 1].end_s) {
        next_ = static_cast<std::size_t>(
            std::upper_bound(windows_.begin(), windows_.end(), t,
                             [](double x, const TimeWindow& w) { return x < w.end_s; }) -
            windows_.begin());
    }
    while (next_ < windows_.size() && windows_[next_].end_s <= t) ++next_;
    for (std::size_t k = next_; k < windows_.size() && windows_[k].start_s < end; ++k) {
        const double overlap = std::min(end, windows_[k].end_s) - std::max(t, windows_[k].start_s);
        if (overlap <= 0.0) continue;
        energies_[k].delivered_j += delivered_w * overlap;
        energies_[k].available_j += available_w * overlap;
    }
}

}  // namespace mppt::metrics

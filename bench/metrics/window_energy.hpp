#pragma once

// Energy bookkeeping over fixed windows of time, such as the ramp test's
// per-slope windows: each simulation step adds its energy to the windows it
// overlaps, in proportion to the overlap.

#include <cstddef>
#include <vector>

namespace mppt::metrics {

struct TimeWindow {
    double start_s;
    double end_s;
};

// What the array delivered and what the maximum power point offered.
struct WindowEnergy {
    double delivered_j = 0.0;
    double available_j = 0.0;
};

class WindowIntegrator {
public:
    // Windows in time order, each of positive length, none overlapping the next;
    // throws std::invalid_argument otherwise.
    explicit WindowIntegrator(std::vector<TimeWindow> windows);

    // Adds a step [t, t + dt) with constant (or step-average) powers. Fastest
    // when steps come in time order, as they do in a simulation; any order is
    // counted correctly.
    void add(double t, double dt, double delivered_w, double available_w) noexcept;

    const std::vector<WindowEnergy>& energies() const noexcept { return energies_; }
    const std::vector<TimeWindow>& windows() const noexcept { return windows_; }

private:
    std::vector<TimeWindow> windows_;
    std::vector<WindowEnergy> energies_;
    std::size_t next_ = 0;  // first window that may still overlap the latest step
};

}  // namespace mppt::metrics

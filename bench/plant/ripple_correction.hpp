#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "plant/boost_parameters.hpp"

namespace mppt::plant {

// How far the averaged stage's discontinuous conduction must move to agree
// with the switched stage: the factor kappa on the boundary current d T v /
// (2 L) that puts the averaged law's steady state on the exact periodic
// period's (plant/discontinuous_period.hpp) at the same mean voltage, duty
// and array slope g; without resistances, the ratio of that period's mean
// current to the textbook triangle's d^2 T v V_o / (2 L (V_o - v)). The
// triangle takes the voltage as constant over the period; with a swing of
// 17-21 % of the mean (default stage at 10 kHz) kappa is about 1.05, at
// 20 kHz about 1.01.
//
// An exact period costs microseconds, so kappa is interpolated (trilinear)
// in a grid over v (steps of kGridV V_o), d (kGridDuty) and s = z / (1 +
// z), z = g T / C (kCellsSlope cells over [0, 1], so that every slope is in
// the grid: near open circuit z reaches 10 and more, where kappa levels off
// to its limit for an array that holds the voltage on its curve). Its
// nodes are solved when first needed, so a run pays for the few it visits
// (a run that never conducts discontinuously, for none). kappa is smooth,
// nearly flat in v, curved by about 0.6 per unit d squared and by 2e-3
// per unit (g T / C) squared: interpolated within about 5e-5 of the
// exact, which moves the voltage by under 0.005 %.
class RippleCorrection {
public:
    static constexpr double kGridV = 0.02;  // of V_o
    static constexpr double kGridDuty = 0.02;
    static constexpr int kCellsSlope = 32;  // over s = z / (1 + z) in [0, 1]
    static constexpr double kLowest = 0.5, kHighest = 2.0;  // kappa kept within these

    explicit RippleCorrection(const BoostParameters& p) noexcept;

    // kappa at voltage v, duty d and array slope g = -dI/dV (S).
    double factor(double v, double duty, double slope_s) {
        const double x = std::clamp(v * per_grid_v_, 0.0, static_cast<double>(kCellsV) - 1e-9);
        const double y = std::clamp(duty * (1.0 / kGridDuty), 0.0, static_cast<double>(kCellsDuty) - 1e-9);
        const double t = slope_s > 0.0 ? slope_s * per_c_over_t_ : 0.0;
        const double z = std::clamp(t / (1.0 + t) * kCellsSlope, 0.0, static_cast<double>(kCellsSlope) - 1e-9);
        const int iv = static_cast<int>(x), id = static_cast<int>(y), ig = static_cast<int>(z);
        const double fx = x - iv, fy = y - id, fz = z - ig;
        auto along_g = [&](int a, int b) {
            return (1.0 - fz) * node(iv + a, id + b, ig) + fz * node(iv + a, id + b, ig + 1);
        };
        auto along_d = [&](int a) { return (1.0 - fy) * along_g(a, 0) + fy * along_g(a, 1); };
        return (1.0 - fx) * along_d(0) + fx * along_d(1);
    }

    // How many nodes were solved.
    long long nodes_solved() const noexcept { return solved_; }

private:
    static constexpr int kCellsV = 50;  // 1 / kGridV
    static constexpr int kCellsDuty = 50;

    double node(int iv, int id, int ig) {
        if (nodes_.empty()) [[unlikely]]
            nodes_.assign(static_cast<std::size_t>(kNodes), -1.0);
        double& k = nodes_[static_cast<std::size_t>((iv * (kCellsDuty + 1) + id) * (kCellsSlope + 1) + ig)];
        if (k < 0.0) [[unlikely]]
            k = solve_node(iv, id, ig);
        return k;
    }
    double solve_node(int iv, int id, int ig);

    static constexpr int kNodes = (kCellsV + 1) * (kCellsDuty + 1) * (kCellsSlope + 1);

    BoostParameters p_;
    double vo_;
    double per_grid_v_;          // 1 / (kGridV V_o)
    double per_c_over_t_;        // T / C
    std::vector<double> nodes_;  // negative: not solved yet
    long long solved_ = 0;
};

}  // namespace mppt::plant

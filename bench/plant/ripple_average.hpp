#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "plant/boost_parameters.hpp"
#include "plant/discontinuous_period.hpp"

namespace mppt::plant {

// Three voltages about the mean and their weights: a Gauss quadrature rule
// for the capacitor voltage's ripple over one switching period, exact for
// any polynomial of degree up to 5 in the voltage, so that
//     mean over the period of i_pv(v_m + u(t)) = sum_j w_j i_pv(v_m + u_j)
// holds for the array's curve to the extent that a polynomial of degree 5
// follows it across the ripple.
struct RippleRule {
    std::array<double, 3> u_v{0.0, 0.0, 0.0};
    std::array<double, 3> weight{1.0, 0.0, 0.0};
};

// The Gauss rule of a waveform's samples (G. H. Golub, J. H. Welsch,
// "Calculation of Gauss quadrature rules", Math. Comp. 23 (1969) 221-230):
// the three-term recurrence of the samples' orthogonal polynomials by the
// Stieltjes procedure, the nodes as the eigenvalues of its 3x3 Jacobi
// matrix and the weights from the orthonormal polynomials there. A ripple
// too small to matter (below 1e-9 of scale_v) gives the one-point rule at 0.
RippleRule gauss_rule(const PeriodWaveform& samples, double scale_v);

// The averaged stage's view of the ripple: for a mean voltage v, duty d,
// array slope g = -dI/dV and conduction mode, the Gauss rule of the
// periodic period of the switched stage with the array linear about the
// mean (plant/discontinuous_period.hpp). Averaging the array's real curve
// with it puts its curvature over the ripple into the averaged stage: near
// open circuit, where the ripple spans a good part of the curve's knee, the
// mean of i_pv(v(t)) is well below i_pv(mean v).
//
// The rules are interpolated (trilinear) in a grid over v (steps of kGridV
// V_o), d (kGridDuty) and s = z / (1 + z), z = g T / C (kCellsSlope cells
// over [0, 1], so any slope falls within it), each node solved when first
// needed, in the mode asked for. Along s the voltages are kept as u (1 + z): a
// steep array holds the voltage on the curve, u tends to -(i_L(t) - i_L)/g
// and u (1 + z) to a finite limit, which interpolates far better than u.
class RippleAverage {
public:
    static constexpr double kGridV = 0.05;  // of V_o
    static constexpr double kGridDuty = 0.05;
    static constexpr int kCellsV = 20;  // 1 / kGridV
    static constexpr int kCellsDuty = 20;
    static constexpr int kCellsSlope = 16;

    explicit RippleAverage(const BoostParameters& p) noexcept;

    // The rule at mean voltage v, duty d, array slope g (S), in continuous
    // conduction or not.
    RippleRule rule(double v, double duty, double slope_s, bool continuous) {
        const double z = slope_s > 0.0 ? slope_s * per_c_over_t_ : 0.0;
        return interpolate(v * per_grid_v_, duty * (1.0 / kGridDuty), z / (1.0 + z) * kCellsSlope, continuous ? 0 : 1);
    }
    // The slope (S) at s = z / (1 + z) = cells / kCellsSlope, at most 1.
    double slope_at_cells(double cells) const noexcept {
        const double s = cells / kCellsSlope;
        return s >= 1.0 ? std::numeric_limits<double>::infinity() : s / (1.0 - s) / per_c_over_t_;
    }
    // s in cells for slope g (S).
    double cells_at_slope(double slope_s) const noexcept {
        const double z = slope_s > 0.0 ? slope_s * per_c_over_t_ : 0.0;
        return z / (1.0 + z) * kCellsSlope;
    }

    // How many nodes were solved (in either mode).
    long long nodes_solved() const noexcept { return solved_; }

private:
    static double clamp_cell(double x, int cells) {
        return x < 0.0 ? 0.0 : (x > cells - 1e-9 ? cells - 1e-9 : x);
    }
    struct Node {
        RippleRule by_mode[2];  // continuous, discontinuous
        bool solved[2] = {false, false};
    };
    // x, y, w: v, d and s in cells.
    RippleRule interpolate(double x, double y, double w, int mode);
    const RippleRule& node(int iv, int id, int ig, int mode) {
        std::unique_ptr<Node[]>& slice = slices_[static_cast<std::size_t>(iv)];
        if (!slice) [[unlikely]]
            slice = std::make_unique<Node[]>(static_cast<std::size_t>((kCellsDuty + 1) * (kCellsSlope + 1)));
        Node& n = slice[static_cast<std::size_t>(id * (kCellsSlope + 1) + ig)];
        if (!n.solved[mode]) [[unlikely]]
            solve_node(iv, id, ig, mode, n);
        return n.by_mode[mode];
    }
    void solve_node(int iv, int id, int ig, int mode, Node& n);

    BoostParameters p_;
    double vo_;
    double per_grid_v_;    // 1 / (kGridV V_o)
    double per_c_over_t_;  // T / C
    std::vector<std::unique_ptr<Node[]>> slices_;  // one per voltage node, made when first needed
    long long solved_ = 0;
};

}  // namespace mppt::plant

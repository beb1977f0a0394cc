#include "plant/ripple_correction.hpp"

#include <optional>

#include "plant/discontinuous_period.hpp"

namespace mppt::plant {

namespace {

// kappa at one point: the one that puts the discontinuous law's steady
// state, d V_o - R_L i + (i / i_b) (v - V_o) - R_sw d i_b = 0 (the law with
// d2 = i / i_b - d, resistances included), on the exact periodic period's
// (v, I_s); solved for i_b (the root that tends to i (V_o - v) / (d V_o -
// R_L i) without R_sw, written to keep its precision) and divided by the
// triangle's d T v / (2 L). Empty where there is no periodic discontinuous
// period (at or past the boundary with continuous conduction).
std::optional<double> exact_kappa(const BoostParameters& p, double v, double duty, double slope_s) {
    const auto period = periodic_discontinuous_period(p, v, duty, slope_s);
    if (!period) return std::nullopt;
    const double vo = p.bus_voltage_v + p.diode_drop_v;
    const double i = period->mean_current_a;
    const double b = duty * vo - p.inductor_resistance_ohm * i;
    const double disc = b * b - 4.0 * p.switch_resistance_ohm * duty * i * (vo - v);
    if (!(b > 0.0 && disc >= 0.0)) return std::nullopt;
    const double boundary = 2.0 * i * (vo - v) / (b + std::sqrt(disc));
    return boundary / (duty * v / (2.0 * p.inductance_h * p.switching_frequency_hz));
}

}  // namespace

RippleCorrection::RippleCorrection(const BoostParameters& p) noexcept
    : p_(p),
      vo_(p.bus_voltage_v + p.diode_drop_v),
      per_grid_v_(1.0 / (kGridV * vo_)),
      per_c_over_t_(1.0 / (p.capacitance_f * p.switching_frequency_hz)) {}

// A node on the grid's edges (no voltage, no duty, full duty, an infinite
// slope) is taken a quarter cell inside. At and past the boundary with continuous conduction,
// where the stage passes on its way there, the periodic period is sought a
// little below it (kappa is flattest there); with none, no correction.
double RippleCorrection::solve_node(int iv, int id, int ig) {
    ++solved_;
    const double v = std::max(iv, 1) * kGridV * vo_ - (iv == 0 ? 0.75 * kGridV * vo_ : 0.0);
    const double duty = std::clamp(id * kGridDuty, 0.25 * kGridDuty, 1.0 - 0.25 * kGridDuty);
    const double s = std::min(static_cast<double>(ig), kCellsSlope - 0.25) / kCellsSlope;
    const double slope = s / (1.0 - s) * p_.capacitance_f * p_.switching_frequency_hz;
    std::optional<double> k = exact_kappa(p_, v, duty, slope);
    for (int retry = 0; !k && retry < 4; ++retry) {
        k = exact_kappa(p_, std::min(v, (1.0 - duty) * vo_) * (1.0 - 0.02 * (1 << retry)), duty, slope);
    }
    return k ? std::clamp(*k, kLowest, kHighest) : 1.0;
}

}  // namespace mppt::plant

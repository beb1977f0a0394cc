#pragma once

#include <optional>
#include <vector>

#include "plant/boost_parameters.hpp"

namespace mppt::plant {

// One period of the switched boost stage in discontinuous conduction, solved
// exactly, and the periodic one among them.
//
// In discontinuous conduction the inductor current starts every period at
// zero, so a period depends only on the capacitor voltage at its start, the
// duty cycle and the array. Over one period the array is taken as linear
// about the mean voltage v_m, i_pv = I_s - g (v - v_m), which makes each of
// the period's three intervals a linear system with a closed-form solution
// (u = v - v_m, R_on = R_L + R_sw, V_o = V_bus + V_D):
//     switch on, 0 .. d T:           C u' = I_s - g u - i,  L i' = v_m + u - R_on i
//     diode conducting, .. d T + t2: C u' = I_s - g u - i,  L i' = v_m + u - R_L i - V_o
//     both off, .. T:                C u' = I_s - g u,      i = 0
// where t2 ends where the current reaches zero (Newton on the closed form).
//
// The periodic period with mean voltage v_m is what the switched stage
// settles into; its mean inductor current (equal to I_s, the array's current
// at the mean) is what an averaged model must give at v_m in steady state.
// Unlike the triangle of the textbook, it keeps the voltage's swing within
// the period: the current rises more slowly while the capacitor empties into
// the inductor.
struct PeriodicDiscontinuousPeriod {
    double mean_current_a;  // I_s: the inductor's (and the array's) mean current
    double start_offset_v;  // v at the period's start minus the mean voltage
    double diode_fraction;  // t2 / T
};

// The periodic period at mean voltage mean_v and duty d, with the array's
// slope g = -dI/dV (S, at least 0). Empty when there is none in
// discontinuous conduction: the inductor still carries current at the
// period's end, or the duty or the voltage leave no current to speak of.
std::optional<PeriodicDiscontinuousPeriod> periodic_discontinuous_period(const BoostParameters& p, double mean_v,
                                                                         double duty, double slope_s);

// The capacitor voltage's waveform over the periodic period, as weighted
// samples: its offset from the mean and the share of the period it stands
// for (the weights add up to 1, the offsets weighted to 0). What an
// averaged model needs to average a curved array's current over the
// voltage's ripple: mean of i_pv(v_m + u(t)) = sum of weight i_pv(v_m + u).
struct WaveformSample {
    double u_v;     // v - v_m, V
    double weight;  // share of the period
};
using PeriodWaveform = std::vector<WaveformSample>;

// The waveform of the periodic discontinuous period above; empty where
// there is none.
std::optional<PeriodWaveform> discontinuous_period_waveform(const BoostParameters& p, double mean_v, double duty,
                                                            double slope_s);

// The waveform of the periodic period in continuous conduction at mean
// voltage mean_v and duty d, the array linear about the mean with slope g
// (the same intervals as above without the idle one, the inductor current
// periodic and free to take any sign); empty where the undamped circuit
// has no periodic solution.
std::optional<PeriodWaveform> continuous_period_waveform(const BoostParameters& p, double mean_v, double duty,
                                                         double slope_s);

}  // namespace mppt::plant

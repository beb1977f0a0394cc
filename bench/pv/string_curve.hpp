#pragma once

#include <vector>

#include "pv/iv_curve.hpp"

namespace mppt::pv {

// A maximum of P(V) and the span of voltages from which climbing the power
// leads to it (between the neighbouring minima of P, or the curve's ends).
struct PowerPeak {
    OperatingPoint point;
    double basin_lo_v;
    double basin_hi_v;
};

// The I-V curve of an array whose series strings are made of substrings
// that do not all see the same light, each substring with a bypass diode
// across it (all parallel strings alike). Substrings that see the same light
// are one group: they carry the string's current at one voltage.
//
// The circuit, for string current I and substring voltages V_g:
//   I = I_cells,g(V_g) + Is (exp(-V_g / (n Vt)) - 1)   for every group g
//   V = sum_g n_g V_g                                   (n_g substrings in g)
// where I_cells,g is the substring's single-diode current (IvCurve, exact)
// and the second term the bypass diode's current, which flows where the
// substring is driven into reverse. Each group's current falls steadily with
// its voltage, so the solution is unique. It is found by Newton's method on
// the whole system (I and all V_g at once: one linear step per group and
// pass), started on the tangent at the last solution, which is close when
// the caller steps along the curve; a substring driven far into its bypass
// diode's conduction is brought back by the diode's own law rather than by
// Newton's slow climb. A call that fails to converge falls back to nested
// bisection, which cannot fail.
class StringCurve {
public:
    struct Group {
        IvCurve cells;  // one substring's cells at its conditions
        int count;      // substrings of the group in one string
    };

    // bypass_n_vt_v: the bypass diode's n k T / q at the cell temperature.
    StringCurve(std::vector<Group> groups, int strings_in_parallel, double bypass_saturation_current_a,
                double bypass_n_vt_v);

    // The array's current at terminal voltage v (previous_current is not
    // needed: the substring voltages of the last call are the warm start).
    double current(double v) const;
    double current(double v, double /*previous_current*/) const { return current(v); }
    IvCurve::CurrentAndSlope current_and_slope(double v) const;
    double power(double v) const { return v * current(v); }

    double open_circuit_voltage() const { return voc_v_; }
    double short_circuit_current() const { return isc_a_; }

    // Every local maximum of P(V) on [0, Voc], in order of voltage: a scan
    // of P at a spacing of 1/40 of a substring's open-circuit voltage, each
    // maximum then closed in by golden-section search.
    const std::vector<PowerPeak>& peaks() const { return peaks_; }
    // The largest of them.
    OperatingPoint maximum_power_point() const;
    // The peak whose basin holds v (the first or last one outside [0, Voc]).
    const PowerPeak& peak_for(double v) const;

    // The string current at which the substring voltages add up to v, by
    // bisection on I with each substring's voltage by bisection: slow and
    // sure. For the fallback and for checks.
    double current_by_bisection(double v) const;

private:
    struct Solve {
        double current_a;
        double slope_a_per_v;
    };
    Solve solve(double v) const;
    double group_current(std::size_t g, double vg) const;                  // cells + bypass
    double substring_voltage(std::size_t g, double string_current) const;  // by bisection
    void find_peaks();

    // Groups are distinct shading levels: a handful. More than this would
    // need the solver's scratch on the heap.
    static constexpr std::size_t kMaxGroupsOnStack = 64;

    std::vector<Group> groups_;
    double parallel_;
    double is_, n_vt_;
    int substrings_ = 0;
    double voc_v_ = 0.0, isc_a_ = 0.0;
    std::vector<PowerPeak> peaks_;
    // The last solution's substring voltages, terminal voltage and the
    // substring voltages' sensitivity dV_g/dV there: the next call starts
    // from the tangent, so a caller stepping along the curve is usually
    // converged after one correction.
    mutable std::vector<double> v_groups_;
    mutable std::vector<double> dvg_dv_;
    mutable double v_last_ = 0.0;
};

}  // namespace mppt::pv

#include "pv/extraction.hpp"

#include <cmath>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "pv/conditions_model.hpp"
#include "pv/single_diode.hpp"
#include "pv/silicon.hpp"

namespace mppt::pv {
namespace {

// Ideality factors per cell searched for the Voc coefficient. Fits of real
// silicon modules lie near 1 to 1.5; the bounds are wide enough for every
// module of the library, whose cell counts are those its fits used (a
// half-cut module listed with a third of its cells gives 3.7, one listed
// with three times as many 0.18).
constexpr double kMinIdealityPerCell = 0.1;
constexpr double kMaxIdealityPerCell = 4.0;

[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument("module datasheet: " + what); }

// Finds the point where pred turns from true (at lo) to false (at hi) to the
// last representable bit. pred(lo) must hold and pred(hi) must not.
template <class Pred>
double bisect(Pred pred, double lo, double hi) {
    for (int pass = 0; pass < 2000; ++pass) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        (pred(mid) ? lo : hi) = mid;
    }
    return lo;
}

class Extractor {
public:
    // The light current's temperature coefficient is the datasheet's
    // alpha_isc scaled by (1 - adjust_percent / 100).
    Extractor(const Datasheet& d, double adjust_percent, VocCoefficientMatch match)
        : d_(d), adjust_(adjust_percent), alpha_(d.alpha_isc_a_per_k * (1.0 - adjust_percent / 100.0)), match_(match) {}

    // Iph, I0 and Gsh through the three datasheet points for given a and Rs.
    // Exponentials are taken relative to exp(Voc / a) so that nothing
    // overflows for small ideality factors.
    DiodeParameters through_points(double a, double rs) const {
        const double voc = d_.voc_v, isc = d_.isc_a, vmp = d_.vmp_v, imp = d_.imp_a;
        const double x_oc = voc / a;
        const double x_sc = isc * rs / a;
        const double x_mp = (vmp + imp * rs) / a;
        const double e2 = -std::expm1(x_sc - x_oc);
        const double e3 = std::exp(x_mp - x_oc) - std::exp(x_sc - x_oc);
        const double l2 = voc - isc * rs;
        const double l3 = vmp + (imp - isc) * rs;
        const double det = e2 * l3 - e3 * l2;
        const double i0_scaled = (isc * l3 - (isc - imp) * l2) / det;  // I0 exp(Voc / a)
        const double g = (e2 * (isc - imp) - e3 * isc) / det;
        DiodeParameters p;
        p.saturation_current_a = i0_scaled * std::exp(-x_oc);
        p.photocurrent_a = -i0_scaled * std::expm1(-x_oc) + voc * g;
        p.modified_ideality_v = a;
        p.series_resistance_ohm = rs;
        p.shunt_conductance_s = g;
        return p;
    }

    // dP/dV at the datasheet MPP, in amperes: Imp + Vmp dI/dV.
    double mpp_power_slope(const DiodeParameters& p) const {
        const double a = p.modified_ideality_v;
        const double rs = p.series_resistance_ohm;
        const double s = p.saturation_current_a / a * std::exp((d_.vmp_v + d_.imp_a * rs) / a) + p.shunt_conductance_s;
        return d_.imp_a - d_.vmp_v * s / (1.0 + rs * s);
    }

    // The parameters for ideality a that meet the three points and the zero
    // power slope, if a positive series resistance does it. The slope falls
    // with Rs from its value at Rs = 0 to Imp (Voc - 2 Vmp) / (Voc - Vmp) < 0
    // where the MPP's diode voltage reaches Voc's; no root means a is too
    // large (the curve is too round even without series resistance).
    std::optional<DiodeParameters> for_ideality(double a) const {
        auto slope_positive = [&](double rs) { return mpp_power_slope(through_points(a, rs)) > 0.0; };
        if (!slope_positive(0.0)) return std::nullopt;
        const double rs_limit = (d_.voc_v - d_.vmp_v) / d_.imp_a;
        const double rs = bisect(slope_positive, 0.0, rs_limit);
        DiodeParameters p = through_points(a, rs);
        if (!(p.saturation_current_a > 0.0) || !(p.photocurrent_a > 0.0)) return std::nullopt;
        return p;
    }

    // Model Voc at the upper temperature minus the datasheet's linear value.
    double voc_excess_when_warm(const DiodeParameters& p) const {
        if (match_ == VocCoefficientMatch::tangent) {
            // Central difference over +-h: the model's slope minus beta,
            // scaled to the span so that both forms read alike.
            const double h = kVocTangentHalfSpan_k;
            const pv::Conditions hot{silicon::kReferenceIrradiance_w_m2, silicon::kReferenceTemperature_c + h};
            const pv::Conditions cold{silicon::kReferenceIrradiance_w_m2, silicon::kReferenceTemperature_c - h};
            const double slope = (open_circuit_voltage(at_conditions(p, alpha_, hot)) -
                                  open_circuit_voltage(at_conditions(p, alpha_, cold))) /
                                 (2.0 * h);
            // The calculator matches beta scaled by (1 + Adjust / 100)
            // (Dobos 2012, the sixth parameter's adjustment of both
            // coefficients); only alpha's scaling enters the translation.
            return (slope - d_.beta_voc_v_per_k * (1.0 + adjust_ / 100.0)) * kVocCoefficientSpan_k;
        }
        pv::Conditions warm{silicon::kReferenceIrradiance_w_m2,
                            silicon::kReferenceTemperature_c + kVocCoefficientSpan_k};
        const double target = d_.voc_v + d_.beta_voc_v_per_k * kVocCoefficientSpan_k;
        return open_circuit_voltage(at_conditions(p, alpha_, warm)) - target;
    }

    DiodeParameters solve() const {
        const double a_lo = ideality_lo();
        const double a_hi = ideality_hi();
        // The model's Voc coefficient falls steadily as a grows: small a
        // leaves Voc too high when warm, large a too low (or no fit at all).
        auto too_high_when_warm = [&](double a) {
            const auto p = for_ideality(a);
            return p && voc_excess_when_warm(*p) > 0.0;
        };
        if (!too_high_when_warm(a_lo)) {
            std::ostringstream msg;
            msg << "beta_voc = " << d_.beta_voc_v_per_k << " V/K is too weak: even an ideality factor of "
                << kMinIdealityPerCell << " per cell makes Voc fall faster with temperature; check beta_voc (V/K)"
                << " and the number of cells in series";
            fail(msg.str());
        }
        if (too_high_when_warm(a_hi)) {
            std::ostringstream msg;
            msg << "beta_voc = " << d_.beta_voc_v_per_k << " V/K is too steep: even an ideality factor of "
                << kMaxIdealityPerCell << " per cell makes Voc fall slower with temperature; check beta_voc (V/K)"
                << " and the number of cells in series";
            fail(msg.str());
        }
        const double a = bisect(too_high_when_warm, a_lo, a_hi);
        return *for_ideality(a);
    }

    // Every condition rechecked on the final parameters, independently of
    // how they were found, plus the physical signs.
    void check(const DiodeParameters& p) const {
        const double scale = d_.isc_a;
        const double tol = 1e-9;
        struct Condition {
            const char* name;
            double residual;
        };
        const Condition conditions[] = {
            {"short-circuit point", single_diode_residual(p, 0.0, d_.isc_a) / scale},
            {"open-circuit point", single_diode_residual(p, d_.voc_v, 0.0) / scale},
            {"maximum power point", single_diode_residual(p, d_.vmp_v, d_.imp_a) / scale},
            {"zero power slope at the maximum power point", mpp_power_slope(p) / scale},
            {"Voc temperature coefficient", voc_excess_when_warm(p) / d_.voc_v},
        };
        for (const Condition& c : conditions) {
            if (!(std::abs(c.residual) <= tol)) {
                std::ostringstream msg;
                msg << "parameter extraction did not converge: the " << c.name << " is off by " << c.residual
                    << " (relative); check that Voc, Isc, Vmp, Imp and the coefficients belong to one module";
                fail(msg.str());
            }
        }
        if (!(p.shunt_conductance_s >= 0.0)) {
            std::ostringstream msg;
            msg << "the maximum power point (" << d_.vmp_v << " V, " << d_.imp_a
                << " A) together with beta_voc = " << d_.beta_voc_v_per_k << " V/K needs a negative shunt resistance ("
                << p.shunt_resistance_ohm()
                << " ohm) for an exact fit: the five-parameter model has no physical solution for these figures"
                << " (the bench's module model takes the closest physical fit instead)";
            fail(msg.str());
        }
    }

    double ideality_lo() const { return kMinIdealityPerCell * vt_string(); }
    double ideality_hi() const { return kMaxIdealityPerCell * vt_string(); }

    // The closest physical fit when the exact one has none: the exact a where
    // it gives Gsh >= 0; else the ideality nearest the exact (or the bracket's
    // end that beta_voc points to) at which the shunt conductance is zero,
    // found by bisection on the sign of Gsh(a). The three points and the zero
    // power slope stay exact; the Voc coefficient takes up the difference.
    std::optional<DiodeParameters> closest() const {
        const double a_lo = ideality_lo(), a_hi = ideality_hi();
        auto too_high_when_warm = [&](double a) {
            const auto p = for_ideality(a);
            return p && voc_excess_when_warm(*p) > 0.0;
        };
        const double a_target = !too_high_when_warm(a_lo)  ? a_lo
                                : too_high_when_warm(a_hi) ? a_hi
                                                           : bisect(too_high_when_warm, a_lo, a_hi);
        auto physical = [&](double a) {
            const auto p = for_ideality(a);
            return p && p->shunt_conductance_s >= 0.0;
        };
        if (physical(a_target)) return for_ideality(a_target);
        // The physical ideality nearest a_target on a grid, then the boundary
        // between it and its neighbour towards a_target.
        constexpr int kGrid = 200;
        double best = std::nan(""), neighbour = std::nan("");
        for (int k = 0; k <= kGrid; ++k) {
            const double a = a_lo + (a_hi - a_lo) * k / kGrid;
            if (physical(a) && (std::isnan(best) || std::abs(a - a_target) < std::abs(best - a_target))) {
                best = a;
                neighbour = a + (a_target > a ? 1.0 : -1.0) * (a_hi - a_lo) / kGrid;
            }
        }
        if (std::isnan(best)) return std::nullopt;
        // Bisection between the physical best and the non-physical point
        // towards a_target, keeping the physical end.
        double in = best, out = a_target > best ? std::min(neighbour, a_target) : std::max(neighbour, a_target);
        for (int pass = 0; pass < 200; ++pass) {
            const double mid = 0.5 * (in + out);
            if (mid == in || mid == out) break;
            (physical(mid) ? in : out) = mid;
        }
        return for_ideality(in);
    }

    double voc_coefficient_residual_v_per_k(const DiodeParameters& p) const {
        return voc_excess_when_warm(p) / kVocCoefficientSpan_k;
    }

private:
    double vt_string() const {
        return d_.cells_in_series * silicon::kBoltzmann_ev_per_k * silicon::kReferenceTemperature_k;
    }

    const Datasheet& d_;
    double adjust_;
    double alpha_;
    VocCoefficientMatch match_;
};

}  // namespace

DiodeParameters extract_parameters(const Datasheet& module) {
    validate(module);
    const Extractor extractor(module, 0.0, VocCoefficientMatch::secant);
    const DiodeParameters p = extractor.solve();
    extractor.check(p);
    return p;
}

}  // namespace mppt::pv

namespace mppt::pv {

Extraction extract_closest(const Datasheet& module, double adjust_percent, VocCoefficientMatch match) {
    validate(module);
    const Extractor extractor(module, adjust_percent, match);
    Extraction out;
    try {
        out.parameters = extractor.solve();
        extractor.check(out.parameters);
        out.voc_coefficient_residual_v_per_k = extractor.voc_coefficient_residual_v_per_k(out.parameters);
        return out;
    } catch (const std::invalid_argument&) {
        // No exact physical fit: the closest one below.
    }
    const std::optional<DiodeParameters> p = extractor.closest();
    if (!p) {
        fail(
            "no single-diode parameters with positive resistances pass through (0, Isc), (Vmp, Imp) and (Voc, 0) "
            "with zero power slope at the maximum; check that Voc, Isc, Vmp and Imp belong to one module");
    }
    out.parameters = *p;
    out.exact = false;
    out.voc_coefficient_residual_v_per_k = extractor.voc_coefficient_residual_v_per_k(*p);
    return out;
}

}  // namespace mppt::pv

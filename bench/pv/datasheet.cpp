#include "pv/datasheet.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace mppt::pv {

const Datasheet& default_module() {
    static const Datasheet module{
        .voc_v = 32.9,
        .isc_a = 8.21,
        .vmp_v = 26.3,
        .imp_a = 7.61,
        .alpha_isc_a_per_k = 3.18e-3,
        .beta_voc_v_per_k = -0.123,
        .cells_in_series = 54,
    };
    return module;
}

namespace {

[[noreturn]] void reject(const std::string& what) { throw std::invalid_argument("module datasheet: " + what); }

template <class... Parts>
std::string text(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

// Ranges of the temperature coefficients of silicon modules, relative to their
// quantity, with a wide margin. Values outside them are almost always given
// in the wrong unit: a percentage per kelvin or a fraction per kelvin typed
// as A/K or V/K.
constexpr double kMaxRelativeAlpha_per_k = 0.003;
constexpr double kMinRelativeBeta_per_k = 0.001;
constexpr double kMaxRelativeBeta_per_k = 0.01;
// Open-circuit voltage per listed cell. A silicon cell gives 0.5 to 0.75 V;
// the range is wide enough for every module of the library, whose cell
// counts are those its fits used (half-cut modules listed with a third or
// three times their cells give 0.11 to 1.0 V, tandem thin film 2.25 V).
constexpr double kMinVocPerCell_v = 0.1;
constexpr double kMaxVocPerCell_v = 2.5;

}  // namespace

void validate(const Datasheet& m) {
    const struct {
        const char* name;
        double value;
        const char* unit;
    } positives[] = {{"Voc", m.voc_v, "V"}, {"Isc", m.isc_a, "A"}, {"Vmp", m.vmp_v, "V"}, {"Imp", m.imp_a, "A"}};
    for (const auto& q : positives) {
        if (!std::isfinite(q.value) || !(q.value > 0.0)) {
            reject(text(q.name, " = ", q.value, " ", q.unit, " must be a positive number"));
        }
    }
    if (!std::isfinite(m.alpha_isc_a_per_k)) reject(text("alpha_isc = ", m.alpha_isc_a_per_k, " A/K is not a number"));
    if (!std::isfinite(m.beta_voc_v_per_k)) reject(text("beta_voc = ", m.beta_voc_v_per_k, " V/K is not a number"));
    if (m.cells_in_series < 1) {
        reject(text("cells_in_series = ", m.cells_in_series, " must be at least 1"));
    }
    if (!(m.vmp_v < m.voc_v)) {
        reject(text("Vmp = ", m.vmp_v, " V must be below Voc = ", m.voc_v, " V; check the two voltages"));
    }
    if (!(m.imp_a < m.isc_a)) {
        reject(text("Imp = ", m.imp_a, " A must be below Isc = ", m.isc_a, " A; check the two currents"));
    }
    if (!(m.vmp_v > 0.5 * m.voc_v)) {
        reject(text("Vmp = ", m.vmp_v, " V is not above half of Voc = ", m.voc_v,
                    " V as in any working module; check the two voltages"));
    }
    if (!(m.vmp_v * m.imp_a > 0.25 * m.voc_v * m.isc_a)) {
        reject(text("Vmp * Imp = ", m.vmp_v * m.imp_a, " W is below a quarter of Voc * Isc = ", m.voc_v * m.isc_a,
                    " W, a fill factor no working module has; check Vmp and Imp"));
    }
    const double voc_per_cell = m.voc_v / m.cells_in_series;
    if (voc_per_cell > kMaxVocPerCell_v) {
        reject(text("Voc per cell = ", voc_per_cell, " V (", m.voc_v, " V over ", m.cells_in_series,
                    " cells) is more than any module's cells give; check cells_in_series (too few cells)"));
    }
    if (voc_per_cell < kMinVocPerCell_v) {
        reject(text("Voc per cell = ", voc_per_cell, " V (", m.voc_v, " V over ", m.cells_in_series,
                    " cells) is less than any module's cells give; check cells_in_series (too many cells)"));
    }
    if (!(m.beta_voc_v_per_k < 0.0)) {
        reject(text("beta_voc = ", m.beta_voc_v_per_k,
                    " V/K must be negative: Voc falls as the cell warms; check the sign"));
    }
    const double beta_relative = -m.beta_voc_v_per_k / m.voc_v;
    if (beta_relative > kMaxRelativeBeta_per_k) {
        reject(text("beta_voc = ", m.beta_voc_v_per_k, " V/K is ", 100 * beta_relative,
                    " %/K of Voc, steeper than silicon; give it in V/K, not %/K"));
    }
    if (beta_relative < kMinRelativeBeta_per_k) {
        reject(text("beta_voc = ", m.beta_voc_v_per_k, " V/K is ", 100 * beta_relative,
                    " %/K of Voc, below 0.1 %/K and weaker than silicon; give it in V/K",
                    " (a fraction per kelvin must be multiplied by Voc)"));
    }
    const double alpha_relative = std::abs(m.alpha_isc_a_per_k) / m.isc_a;
    if (alpha_relative > kMaxRelativeAlpha_per_k) {
        reject(text("alpha_isc = ", m.alpha_isc_a_per_k, " A/K is ", 100 * alpha_relative,
                    " %/K of Isc, more than silicon shows; give it in A/K, not %/K"));
    }
}

}  // namespace mppt::pv

#pragma once

// The photovoltaic array model of the bench: a module (its datasheet and
// the six CEC parameters, from the library or fitted to the datasheet), its
// substrings with their bypass diodes, and the array's I-V curve at any
// irradiance, cell temperature and shading.

#include "pv/array_layout.hpp"
#include "pv/cec_model.hpp"
#include "pv/conditions.hpp"
#include "pv/diode_parameters.hpp"
#include "pv/iv_curve.hpp"
#include "pv/module.hpp"
#include "pv/string_curve.hpp"

namespace mppt::pv {

class PvArray {
public:
    // Fits the module's parameters when it has none (a millisecond, tens of
    // milliseconds when gamma is given). Throws std::invalid_argument for a
    // datasheet no module can have, a layout without modules or substrings.
    PvArray(const Module& module, ArrayLayout layout);

    // True when the conditions' shading differs between the substrings of a
    // string, so that the curve needs string_curve().
    bool needs_string_curve(const Conditions& conditions) const;

    // The array's curve when every substring sees the same light (the
    // conditions' irradiance times their common shading fraction): no
    // fitting, only the temperature and irradiance translation and the
    // curve's constants (well under a microsecond). The bypass diodes do not
    // conduct on such a curve and are left out. Throws std::invalid_argument
    // for conditions outside their ranges (pv/condition_ranges.hpp) and for
    // shading that differs between substrings.
    IvCurve curve(const Conditions& conditions) const;

    // The curve of substrings in different light, with the bypass diodes
    // (tens of microseconds: it finds the curve's peaks). Throws like curve().
    StringCurve string_curve(const Conditions& conditions) const;

    const Module& module() const { return module_; }
    ArrayLayout layout() const { return layout_; }
    // How the parameters were obtained, and what of the datasheet they miss.
    const ModuleFit& fit() const { return fit_; }
    // One module's parameters at standard test conditions.
    const DiodeParameters& module_parameters() const { return fit_.parameters.reference; }
    // Substrings in one series string.
    int substrings_per_string() const { return layout_.modules_in_series * module_.substrings; }
    // Those of them that can be shaded (pv::shadable_substrings).
    int shadable_substrings() const { return pv::shadable_substrings(layout_.modules_in_series, module_.substrings); }

private:
    void validate_shading(const Conditions& conditions) const;

    Module module_;
    ArrayLayout layout_;
    ModuleFit fit_;
    double light_alpha_a_per_k_;        // one module's dI_L/dT
    DiodeParameters array_parameters_;  // the module's at the array's terminals
    double array_alpha_isc_a_per_k_;
};

}  // namespace mppt::pv

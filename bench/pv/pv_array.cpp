#include "pv/pv_array.hpp"

#include "pv/conditions_model.hpp"
#include "pv/extraction.hpp"

namespace mppt::pv {

PvArray::PvArray(const Datasheet& module, ArrayLayout layout)
    : module_(module), layout_((validate(layout), layout)), module_parameters_(extract_parameters(module)) {
    array_parameters_ = for_layout(module_parameters_, layout_);
    array_alpha_isc_a_per_k_ = module_.alpha_isc_a_per_k * layout_.strings_in_parallel;
}

IvCurve PvArray::curve(const pv::Conditions& conditions) const {
    validate(conditions);
    // Scaling to the array commutes with the translation to the conditions
    // (both multiply each parameter), so it is done once, up front.
    return IvCurve(at_conditions(array_parameters_, array_alpha_isc_a_per_k_, conditions));
}

}  // namespace mppt::pv

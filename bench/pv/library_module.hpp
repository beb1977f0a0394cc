#pragma once

#include <string>

#include "pv/datasheet.hpp"
#include "pv/diode_parameters.hpp"

namespace mppt::pv {

// The six parameters of the CEC single-diode model at reference conditions
// (1000 W/m2, 25 degC): the De Soto parameters a_ref, I_L_ref, I_o_ref, R_s,
// R_sh_ref, and Adjust, the percentage by which the temperature coefficient
// of the light current differs from the datasheet's alpha_sc (Dobos,
// J. Sol. Energy Eng. 134 (2012) 021011). Adjust = 0 is the De Soto model.
struct CecParameters {
    DiodeParameters reference;
    double adjust_percent = 0.0;
};

// One entry of the module library: its name and technology, the datasheet
// figures it was fitted to and the fitted parameters.
struct LibraryModule {
    std::string name;
    std::string technology;
    Datasheet datasheet;    // gamma_pmp_percent_per_k holds the library's gamma_r
    double t_noct_c = 0.0;  // nominal operating cell temperature
    CecParameters parameters;
};

}  // namespace mppt::pv

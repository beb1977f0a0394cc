#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "pv/extraction.hpp"
#include "pv/pv_array.hpp"

namespace {

using mppt::pv::Datasheet;
using mppt::pv::default_module;

// Each inconsistent datasheet is refused with a message that names the value
// at fault and says what to check.
TEST(Extraction, RejectsInconsistentDatasheets) {
    struct Case {
        const char* what;
        std::function<void(Datasheet&)> spoil;
        const char* message_names;
    };
    const Case cases[] = {
        {"Vmp at Voc", [](Datasheet& d) { d.vmp_v = d.voc_v; }, "Vmp = 32.9 V must be below Voc"},
        {"Vmp above Voc", [](Datasheet& d) { d.vmp_v = 40.0; }, "Vmp = 40 V must be below Voc"},
        {"Imp at Isc", [](Datasheet& d) { d.imp_a = d.isc_a; }, "Imp = 8.21 A must be below Isc"},
        {"zero Voc", [](Datasheet& d) { d.voc_v = 0.0; }, "Voc = 0 V must be a positive number"},
        {"negative Isc", [](Datasheet& d) { d.isc_a = -8.21; }, "Isc = -8.21 A must be a positive"},
        {"NaN Imp", [](Datasheet& d) { d.imp_a = std::nan(""); }, "Imp = nan A"},
        {"no cells", [](Datasheet& d) { d.cells_in_series = 0; }, "cells_in_series = 0 must be at least 1"},
        {"too few cells", [](Datasheet& d) { d.cells_in_series = 12; }, "too few cells"},
        {"too many cells", [](Datasheet& d) { d.cells_in_series = 400; }, "too many cells"},
        {"Vmp under half Voc", [](Datasheet& d) { d.vmp_v = 15.0; }, "Vmp = 15 V is not above half of Voc"},
        {"tiny fill factor", [](Datasheet& d) { d.imp_a = 1.5; }, "fill factor"},
        {"rising Voc", [](Datasheet& d) { d.beta_voc_v_per_k = 0.05; }, "beta_voc = 0.05 V/K must be negative"},
        {"beta in %/K", [](Datasheet& d) { d.beta_voc_v_per_k = -0.37; }, "beta_voc = -0.37 V/K is 1.12462 %/K"},
        {"beta as a fraction", [](Datasheet& d) { d.beta_voc_v_per_k = -0.0037; }, "below 0.1 %/K"},
        {"alpha in %/K", [](Datasheet& d) { d.alpha_isc_a_per_k = 0.06; }, "alpha_isc = 0.06 A/K is 0.730816 %/K"},
        // Fill factor 0.77 with this coefficient: the curve would have to be
        // squarer than a diode without shunt losses can make it.
        {"MPP too square", [](Datasheet& d) { d = {37.6, 8.63, 30.4, 8.23, 5.2e-3, -0.1166, 60}; },
         "negative shunt resistance"},
    };
    for (const Case& c : cases) {
        Datasheet d = default_module();
        c.spoil(d);
        try {
            (void)mppt::pv::extract_parameters(d);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.message_names), std::string::npos) << c.what << ": " << message;
            EXPECT_EQ(message.rfind("module datasheet: ", 0), 0u) << c.what << ": " << message;
        }
    }
}

TEST(Extraction, ArrayConstructionReportsTheDatasheetError) {
    Datasheet d = default_module();
    d.imp_a = 9.0;
    EXPECT_THROW(mppt::pv::PvArray(d, {}), std::invalid_argument);
}

}  // namespace

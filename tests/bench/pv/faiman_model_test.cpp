// The Faiman thermal model against values worked by hand, and its scaling to
// a module's NOCT.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "pv/faiman_model.hpp"

namespace {

using mppt::pv::faiman_cell_temperature_c;
using mppt::pv::faiman_for_noct;
using mppt::pv::FaimanCoefficients;

TEST(FaimanModel, CellTemperatureFromTheWeather) {
    struct Case {
        double ambient_c, irradiance_w_m2, wind_m_s;
        FaimanCoefficients u;
        double cell_c;
    };
    const Case cases[] = {
        {20.0, 800.0, 1.0, {}, 20.0 + 800.0 / 31.84},  // 45.126 °C: NOCT conditions, published U
        {25.0, 1000.0, 0.0, {}, 65.0},                 // still air: 25 + 1000 / 25
        {10.0, 500.0, 5.0, {}, 10.0 + 500.0 / 59.2},   // 25 + 6.84 × 5 = 59.2 W/m2K: 18.446 °C
        {-5.0, 0.0, 3.0, {}, -5.0},                    // night: the air's temperature
        {30.0, 600.0, 2.0, {20.0, 5.0}, 50.0},         // 30 + 600 / (20 + 10)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ambient_c);
        EXPECT_DOUBLE_EQ(faiman_cell_temperature_c(c.ambient_c, c.irradiance_w_m2, c.wind_m_s, c.u), c.cell_c);
    }
    EXPECT_NEAR(faiman_cell_temperature_c(20.0, 800.0, 1.0), 45.126, 5e-4);
}

TEST(FaimanModel, ScaledToANoctGivesExactlyTheNoctAtItsConditions) {
    for (double noct_c : {41.1, 45.0, 47.4, 62.9}) {
        SCOPED_TRACE(noct_c);
        const FaimanCoefficients u = faiman_for_noct(noct_c);
        EXPECT_NEAR(faiman_cell_temperature_c(20.0, 800.0, 1.0, u), noct_c, 1e-12);
        // One factor for both: the published ratio 6.84 / 25 stays.
        EXPECT_NEAR(u.u1_w_s_m3_k / u.u0_w_m2_k, 6.84 / 25.0, 1e-15);
    }
    // NOCT 45 °C: U0 + U1 = 800 / 25 = 32 W/m2K, so the factor is 32 / 31.84.
    const FaimanCoefficients u45 = faiman_for_noct(45.0);
    EXPECT_DOUBLE_EQ(u45.u0_w_m2_k, 25.0 * 32.0 / 31.84);    // 25.126
    EXPECT_DOUBLE_EQ(u45.u1_w_s_m3_k, 6.84 * 32.0 / 31.84);  // 6.874
    // The published coefficients belong to a NOCT of 45.126 °C: no change.
    const FaimanCoefficients same = faiman_for_noct(20.0 + 800.0 / 31.84);
    EXPECT_NEAR(same.u0_w_m2_k, 25.0, 1e-12);
    EXPECT_NEAR(same.u1_w_s_m3_k, 6.84, 1e-12);
}

TEST(FaimanModel, ANoctNotAboveTheAmbientIsRefused) {
    for (double noct_c : {20.0, 15.0}) {
        try {
            faiman_for_noct(noct_c);
            ADD_FAILURE() << "accepted NOCT " << noct_c;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()),
                      "NOCT: nominal operating cell temperature " + std::to_string(int(noct_c)) +
                          " °C is out of range: it must be more than 20 °C; a module in the sun is warmer than the "
                          "20 °C air of the NOCT conditions");
        }
    }
}

}  // namespace

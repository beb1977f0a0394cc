// Long random call sequences through the loaded plug-in must agree bit for bit
// with the independent reference model.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "fresh_plugin.hpp"
#include "reference_model.hpp"

namespace {

bool same_bits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct Scenario {
    const char* name;
    bool rare_specials;  // sprinkle NaN and infinities among the inputs
};

class RandomSequences : public ::testing::TestWithParam<Scenario> {};

TEST_P(RandomSequences, AgreeBitForBitWithTheReferenceModel) {
    mppt::testing::FreshPlugin plugin;
    mppt::testing::ReferenceController model;
    std::mt19937_64 rng(20261214);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 0.0, -0.0};

    double t = 0.0;
    double v = 30.0, i = 7.0;
    for (int k = 0; k < 300000; ++k) {
        // Mostly small forward steps (some below a tick, some jumping back),
        // and a random walk of the operating point so the tolerances matter.
        const double r = unit(rng);
        t += r < 0.05 ? -unit(rng) * 0.01 : unit(rng) * 5e-4;
        v += (unit(rng) - 0.5) * (r < 0.5 ? 2e-4 : 0.5);
        i += (unit(rng) - 0.5) * (r < 0.3 ? 0.02 : 0.3);
        double in[4] = {v, i, (unit(rng) - 0.3) * 0.8, std::floor(unit(rng) * 9.0) - 2.0 + unit(rng)};
        if (GetParam().rare_specials && unit(rng) < 0.001) {
            in[static_cast<int>(unit(rng) * 4.0)] = specials[static_cast<int>(unit(rng) * 5.0)];
        }
        const double call_t = (GetParam().rare_specials && unit(rng) < 0.001) ? specials[k % 3] : t;

        double out[3];
        plugin(call_t, in, out);
        const auto expect = model.call(call_t, in);
        ASSERT_TRUE(same_bits(out[0], expect.u)) << "u at call " << k;
        ASSERT_TRUE(same_bits(out[1], expect.err)) << "err at call " << k;
        ASSERT_TRUE(same_bits(out[2], expect.v_ref)) << "v_ref at call " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Plugin, RandomSequences,
                         ::testing::Values(Scenario{"finite", false}, Scenario{"specials", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Long pseudo-random call sequences through the loaded plug-in must agree bit
// for bit with the independent reference model and the controller core.
#include <gtest/gtest.h>

#include <string>

#include "fresh_plugin.hpp"
#include "sequence_replay.hpp"

namespace {

using mppt::testing::Specials;

struct Scenario {
    const char* name;
    Specials specials;  // NaN and infinities among the inputs, or none
};

class RandomSequences : public ::testing::TestWithParam<Scenario> {};

TEST_P(RandomSequences, AgreeBitForBitWithTheReferenceModel) {
    mppt::testing::FreshPlugin plugin;
    mppt::testing::CallSequence sequence(20261215, GetParam().specials);
    const mppt::testing::ReplayResult result = mppt::testing::replay_sequence(plugin.fn(), sequence, 300000);
    EXPECT_FALSE(result.mismatch.has_value()) << result.mismatch->describe();
}

INSTANTIATE_TEST_SUITE_P(Plugin, RandomSequences,
                         ::testing::Values(Scenario{"finite", Specials::none},
                                           Scenario{"specials", Specials::sprinkled}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The built library, loaded and called the way a host does: the host checks
// shared with the Windows host program (host_cases.hpp), run as GoogleTest
// cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fresh_plugin.hpp"
#include "host_cases.hpp"

namespace {

struct GoogleTestCheck {
    std::filesystem::path plugin() const { return mppt::testing::built_plugin(); }
    void expect(bool ok, const std::string& what) { EXPECT_TRUE(ok) << what; }
    void expect_bits(double got, double want, const std::string& what) {
        EXPECT_TRUE(mppt::testing::same_bits(got, want))
            << what << ": " << mppt::testing::describe_difference(got, want);
    }
};

using HostCase = mppt::testing::HostCase<mppt::testing::LinuxHost, GoogleTestCheck>;

class PluginHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(PluginHost, Check) {
    GoogleTestCheck check;
    GetParam().run(check);
}

const auto kCases = mppt::testing::host_cases<mppt::testing::LinuxHost, GoogleTestCheck>();

INSTANTIATE_TEST_SUITE_P(Shared, PluginHost, ::testing::ValuesIn(kCases.begin(), kCases.end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

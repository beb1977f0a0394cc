// The built library, loaded and called the way a host does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "fresh_plugin.hpp"
#include "plugin/simuser.h"

namespace {

using mppt::testing::FreshPlugin;

struct Outputs { double u, err, v_ref; };

Outputs call(simuser_fn fn, double t, double v, double i, double step, double period) {
    double in[4] = {v, i, step, period};
    double out[3] = {-1.0, -1.0, -1.0};
    fn(t, 1e-6, in, out);
    return {out[0], out[1], out[2]};
}

TEST(PluginHost, FirstCallAfterLoadingIsTheWorkedExample) {
    FreshPlugin plugin;
    const Outputs o = call(plugin.fn(), 0.0, 20.0, 5.0, 0.5, 1.0);
    EXPECT_EQ(o.u, 0.769158);
    EXPECT_EQ(o.err, 19.5);
    EXPECT_EQ(o.v_ref, 0.5);
}

TEST(PluginHost, StateCarriesAcrossCalls) {
    FreshPlugin plugin;
    call(plugin.fn(), 0.0, 20.0, 5.0, 0.5, 1.0);
    // Second update: dv = 1, dp = 21*5 - 100 = 5, slope 5: raise again.
    const Outputs o = call(plugin.fn(), 1.0 / 3000.0, 21.0, 5.0, 0.5, 1.0);
    EXPECT_EQ(o.v_ref, 1.0);
    EXPECT_EQ(o.err, 20.0);
    const double integral = 0.741 + 20.0 * 0.038;
    EXPECT_EQ(o.u, integral * 0.038 + 20.0 * 0.038);
}

TEST(PluginHost, TwoLoadsOfOneFileShareOneState) {
    FreshPlugin plugin;
    void* second = dlopen(plugin.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(second, nullptr) << dlerror();
    auto fn2 = reinterpret_cast<simuser_fn>(dlsym(second, "simuser"));
    ASSERT_NE(fn2, nullptr);
    call(plugin.fn(), 0.0, 20.0, 5.0, 0.5, 1.0);
    // The second handle sees the first call's state: v_ref already 0.5.
    const Outputs o = call(fn2, 1.0 / 3000.0, 20.0, 5.0, 0.5, 1.0);
    EXPECT_EQ(o.v_ref, 0.5);  // dv = di = 0: unchanged
    EXPECT_EQ(o.u, (0.741 + 19.5 * 0.038) * 0.038 + 19.5 * 0.038);
    dlclose(second);
}

TEST(PluginHost, ACopyUnderAnotherNameHasItsOwnState) {
    FreshPlugin first;
    FreshPlugin second;
    call(first.fn(), 0.0, 20.0, 5.0, 0.5, 1.0);
    call(first.fn(), 0.0, 30.0, 5.0, 0.5, 1.0);
    const Outputs o = call(second.fn(), 0.0, 20.0, 5.0, 0.5, 1.0);
    EXPECT_EQ(o.u, 0.769158);
    EXPECT_EQ(o.v_ref, 0.5);
}

TEST(PluginHost, UnloadingAndLoadingAgainStartsFromZero) {
    FreshPlugin keep_file;  // owns the copied file; its own handle is one reference
    const std::filesystem::path path = keep_file.path();
    for (int round = 0; round < 2; ++round) {
        // A second file name, so this handle is the only reference to it.
        const std::filesystem::path own = path.string() + ".reload.so";
        std::filesystem::copy_file(path, own, std::filesystem::copy_options::overwrite_existing);
        void* handle = dlopen(own.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto fn = reinterpret_cast<simuser_fn>(dlsym(handle, "simuser"));
        const Outputs first = call(fn, 0.0, 20.0, 5.0, 0.5, 1.0);
        EXPECT_EQ(first.u, 0.769158) << "round " << round;
        EXPECT_EQ(first.v_ref, 0.5) << "round " << round;
        call(fn, 0.0, 40.0, 9.0, 0.5, 1.0);
        ASSERT_EQ(dlclose(handle), 0);
        std::filesystem::remove(own);
    }
}

TEST(PluginHost, OneArrayAsInputAndOutputGivesTheSameOutputs) {
    FreshPlugin separate;
    FreshPlugin aliased;
    const double samples[][5] = {
        {0.0, 20.0, 5.0, 0.5, 1.0}, {0.0004, 20.5, 5.1, 0.5, 1.0},
        {0.0007, 20.2, 5.3, 0.5, 2.0}, {0.0011, 19.0, 4.0, -0.25, 3.0},
    };
    for (const auto& s : samples) {
        double in[4] = {s[1], s[2], s[3], s[4]};
        double out[3];
        separate(s[0], in, out);
        double both[4] = {s[1], s[2], s[3], s[4]};
        aliased(s[0], both, both);
        EXPECT_EQ(both[0], out[0]);
        EXPECT_EQ(both[1], out[1]);
        EXPECT_EQ(both[2], out[2]);
    }
}

TEST(PluginHost, HostStepShorterThanATickTracksOnEveryCallOfAMultiple) {
    // 1 us host step, period 2. Tick 0 covers calls 0..333 (0.003 k < 1),
    // tick 1 calls 334..666, tick 2 calls 667..999. With constant voltage and
    // a current that rises 0.02 A per call, every update raises v_ref by step.
    FreshPlugin plugin;
    int tracked_in_odd_tick = 0;
    double v_ref = 0.0;
    for (int k = 0; k <= 900; ++k) {
        const Outputs o = call(plugin.fn(), k * 1e-6, 20.0, 1.0 + 0.02 * k, 1.0, 2.0);
        if (k >= 334 && k <= 666 && o.v_ref != v_ref) ++tracked_in_odd_tick;
        v_ref = o.v_ref;
    }
    EXPECT_EQ(tracked_in_odd_tick, 0);
    EXPECT_EQ(v_ref, 334.0 + (900 - 667 + 1));
}

}  // namespace

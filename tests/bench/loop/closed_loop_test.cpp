// The bench in closed loop: energy bookkeeping checked with a test-only
// plug-in that holds a fixed voltage, our controller's efficiency at the
// recommended settings, independence of runs, and the ways a run can fail.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"
#include "loop/recommended_settings.hpp"
#include "host/plugin_library.hpp"

namespace {

using mppt::bench::RunSettings;

RunSettings constant_run(const std::filesystem::path& plugin, double irradiance, double duration_s, double settle_s) {
    RunSettings s;
    s.plugin = plugin;
    auto seq = mppt::bench::make_level_sequence({irradiance}, {25.0}, duration_s);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.settle_s = settle_s;
    s.host_step_s = mppt::bench::kRecommendedHostStep_s;
    s.step_v = mppt::bench::kRecommendedStep_v;
    s.period_ticks = mppt::bench::kRecommendedPeriod_ticks;
    return s;
}

mppt::pv::IvCurve stc_curve() { return mppt::pv::PvArray(mppt::pv::default_module(), {}).curve({1000.0, 25.0}); }

// The averaged stage's array current is its mean over the capacitor's
// ripple, below the curve's current at the mean voltage where the curve
// bends; at 2 MHz the ripple is 1e-4 of the default's in voltage, too small
// to move the current, and the figures are the curve's own.
constexpr double kRippleFreeSwitchingHz = 2e6;

// The hold plug-in takes its target voltage in the reference-step slot.
RunSettings hold_run(double target_v, double host_step_s) {
    RunSettings s = constant_run(MPPT_HOLD_PLUGIN_PATH, 1000.0, 0.4, 0.2);
    s.step_v = target_v;
    s.host_step_s = host_step_s;
    s.boost.switching_frequency_hz = kRippleFreeSwitchingHz;
    return s;
}

class EnergyBookkeeping : public ::testing::TestWithParam<double> {};

TEST_P(EnergyBookkeeping, HoldingTheTrueMaximumPowerPointIsFullEfficiency) {
    const mppt::pv::OperatingPoint mpp = stc_curve().maximum_power_point();
    const auto r = mppt::bench::run_closed_loop(hold_run(mpp.v, GetParam()));
    ASSERT_FALSE(r.diverged);
    EXPECT_NEAR(r.total.steady_efficiency(), 1.0, 1e-3);
    EXPECT_LE(r.total.steady_efficiency(), 1.0 + 1e-9);  // nothing beats the maximum
    EXPECT_NEAR(r.total.final_point.v, mpp.v, 1e-3);
    EXPECT_NEAR(r.total.final_mpp.p, mpp.p, 1e-9 * mpp.p);
}

TEST_P(EnergyBookkeeping, HoldingAnotherVoltageGivesTheEfficiencyTheCurvePredicts) {
    const mppt::pv::IvCurve curve = stc_curve();
    const double p_mpp = curve.maximum_power_point().p;
    for (const double v : {15.0, 22.0, 29.0, 31.5}) {
        const auto r = mppt::bench::run_closed_loop(hold_run(v, GetParam()));
        ASSERT_FALSE(r.diverged);
        const double predicted = v * curve.current(v) / p_mpp;
        EXPECT_NEAR(r.total.steady_efficiency(), predicted, 1e-4) << "held at " << v << " V";
        EXPECT_LT(r.total.steady_efficiency(), 0.99) << "held at " << v << " V";
    }
}

// The plant's substeps do the integrating, so the host step must not matter.
INSTANTIATE_TEST_SUITE_P(HostSteps, EnergyBookkeeping, ::testing::Values(1e-6, 10e-6, 100e-6));

TEST(ClosedLoop, OurControllerTracksTheMaximumAtTheRecommendedSettings) {
    const auto r = mppt::bench::run_closed_loop(constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.6, 0.3));
    ASSERT_FALSE(r.diverged);
    EXPECT_GE(r.total.steady_efficiency(), 0.99);
    EXPECT_TRUE(r.total.reached_99());
    const auto mpp = stc_curve().maximum_power_point();
    EXPECT_NEAR(r.total.final_point.v, mpp.v, 1.0);
}

TEST(ClosedLoop, EveryLevelOfASequenceIsTracked) {
    RunSettings s = constant_run(MPPT_PLUGIN_PATH, 1000.0, 1.0, 0.3);
    auto seq = mppt::bench::make_level_sequence({1000.0, 400.0, 800.0}, {25.0, 40.0, 10.0}, 0.5);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.settle_s = 0.2;
    const auto r = mppt::bench::run_closed_loop(s);
    ASSERT_EQ(r.windows.size(), 3u);
    for (const auto& w : r.windows) {
        EXPECT_GE(w.steady_efficiency(), 0.99) << "level " << w.label;
        // The maximum power follows the level's irradiance (roughly in proportion).
        EXPECT_NEAR(w.final_mpp.p / r.windows[0].final_mpp.p, w.conditions.irradiance_w_m2 / 1000.0, 0.15);
    }
    EXPECT_EQ(r.curve_updates, 3);  // once per level, never per step
}

TEST(ClosedLoop, VaryingConditionsAreHeldForTheConditionsInterval) {
    // 50 ms at 1000 W/m2, a ramp down to 900 W/m2 over 100 ms, 50 ms at 900.
    RunSettings s = constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.2, 0.0);
    s.profile =
        mppt::scenario::Profile({{0.0, {1000, 25}}, {0.05, {1000, 25}}, {0.15, {900, 25}}, {0.2, {900, 25}}}, 0.2);
    s.windows.clear();
    s.conditions_interval_s = 1e-3;
    const auto r = mppt::bench::run_closed_loop(s);
    // One curve at the start, one per millisecond of ramp, one for the level after it.
    EXPECT_NEAR(static_cast<double>(r.curve_updates), 102.0, 2.0);
    EXPECT_LE(r.total.efficiency(), 1.0);
    EXPECT_NEAR(r.total.final_mpp.p / stc_curve().maximum_power_point().p, 0.9, 0.01);
}

TEST(ClosedLoop, RunsInOneProcessShareNoControllerState) {
    // Were the tracker shared, the second run would start from the first
    // one's reference and integral and come out different.
    const RunSettings s = constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.1, 0.0);
    const auto first = mppt::bench::run_closed_loop(s);
    const auto second = mppt::bench::run_closed_loop(s);
    EXPECT_EQ(first.total.energy_j, second.total.energy_j);
    EXPECT_EQ(first.total.final_point.v, second.total.final_point.v);

    // Nor do runs on threads at the same time.
    mppt::bench::RunResult concurrent[4];
    std::vector<std::thread> threads;
    for (auto& r : concurrent) threads.emplace_back([&r, &s] { r = mppt::bench::run_closed_loop(s); });
    for (auto& t : threads) t.join();
    for (const auto& r : concurrent) EXPECT_EQ(r.total.energy_j, first.total.energy_j);
}

TEST(ClosedLoop, EveryHostStepIsReportedToTheCaller) {
    RunSettings s = constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.05, 0.0);
    double energy = 0.0, mpp_energy = 0.0, last_t = -1.0;
    long long steps = 0;
    bool in_order = true;
    const auto r = mppt::bench::run_closed_loop(s, {}, [&](const mppt::bench::HostStep& step) {
        if (steps == 0) {
            // The stage starts at the array's open-circuit voltage, with no current.
            EXPECT_NEAR(step.v, stc_curve().open_circuit_voltage(), 1e-9);
            EXPECT_NEAR(step.i, 0.0, 1e-9);
        }
        in_order = in_order && step.t_s > last_t && step.dt_s == s.host_step_s;
        last_t = step.t_s;
        energy += step.energy_j;
        mpp_energy += step.mpp_energy_j;
        ++steps;
    });
    EXPECT_TRUE(in_order);
    EXPECT_EQ(steps, 5000);  // 0.05 s at 10 us
    EXPECT_EQ(steps, r.host_steps);
    EXPECT_NEAR(energy, r.total.energy_j, 1e-12 * r.total.energy_j);
    EXPECT_NEAR(mpp_energy, r.total.mpp_energy_j, 1e-12 * r.total.mpp_energy_j);
}

TEST(ClosedLoop, TheArrayCurrentFollowsAChangeOfConditionsAtOnce) {
    // 1000 -> 50 W/m2: from the first step of the second level on, the
    // plug-in reads, and the step's energy starts from, the new curve's
    // current (about 0.4 A instead of 7.6 A).
    RunSettings s = constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.05, 0.0);
    auto seq = mppt::bench::make_level_sequence({1000.0, 50.0}, {25.0}, 0.05);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.boost.switching_frequency_hz = kRippleFreeSwitchingHz;
    const mppt::pv::PvArray array(mppt::pv::default_module(), {});
    const mppt::pv::IvCurve bright = array.curve({1000.0, 25.0}), dim = array.curve({50.0, 25.0});
    int checked = 0;
    double worst = 0.0;
    bool first_dim_step = true;
    mppt::bench::run_closed_loop(s, {}, [&](const mppt::bench::HostStep& step) {
        const mppt::pv::IvCurve& curve = step.conditions.irradiance_w_m2 > 500.0 ? bright : dim;
        worst = std::max(worst, std::abs(step.i - curve.current(step.v)));
        ++checked;
        if (step.conditions.irradiance_w_m2 < 500.0 && first_dim_step) {
            first_dim_step = false;
            EXPECT_NEAR(step.energy_j / step.dt_s, step.v * dim.current(step.v), 0.2 * step.v * dim.current(step.v));
        }
    });
    EXPECT_EQ(checked, 10000);
    EXPECT_FALSE(first_dim_step);
    EXPECT_LT(worst, 1e-6);  // the ripple's share at 2 MHz, near open circuit at the start
}

TEST(ClosedLoop, TheSwitchedStagesRippleReachesThePlugin) {
    // At 1000 W/m2 near the maximum the switched stage's voltage swings by
    // about 0.7 V at 20 kHz; the averaged one's by nothing once settled.
    for (auto model : {mppt::plant::StageModel::averaged, mppt::plant::StageModel::switched}) {
        RunSettings s = constant_run(MPPT_HOLD_PLUGIN_PATH, 1000.0, 0.05, 0.0);
        s.step_v = 26.3;  // the hold plug-in's target voltage
        s.host_step_s = 1e-6;
        s.stage_model = model;
        double lo = 1e9, hi = -1e9;
        mppt::bench::run_closed_loop(s, {}, [&](const mppt::bench::HostStep& step) {
            if (step.t_s >= 0.049) lo = std::min(lo, step.v), hi = std::max(hi, step.v);
        });
        if (model == mppt::plant::StageModel::switched) {
            EXPECT_GT(hi - lo, 0.4);
            EXPECT_LT(hi - lo, 1.0);
        } else {
            EXPECT_LT(hi - lo, 0.05);
        }
    }
}

TEST(ClosedLoop, SensorsQuantiseAndHoldWhatThePluginReads) {
    // A 10-bit ADC over 64 V has codes of 1/16 V; sampled at 10 kHz, a
    // reading holds for ten 10 us host steps.
    RunSettings s = constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.01, 0.0);
    s.sensors.voltage.bits = 10;
    s.sensors.voltage.full_scale = 64.0;
    s.sensors.voltage.rate_hz = 10e3;
    std::vector<double> read;
    mppt::bench::run_closed_loop(s, {}, [&](const mppt::bench::HostStep& step) { read.push_back(step.v); });
    ASSERT_EQ(read.size(), 1000u);
    for (std::size_t k = 0; k < read.size(); ++k) {
        EXPECT_DOUBLE_EQ(read[k] * 16.0, std::round(read[k] * 16.0)) << k;
        if (k % 10 != 0) {
            EXPECT_EQ(read[k], read[k - 1]) << k;
        }
    }
}

TEST(ClosedLoop, LeavesNoCopyOfThePluginBehind) {
    // A temporary directory of this test's own, so that other tests running
    // at the same time do not count.
    const std::filesystem::path tmp =
        std::filesystem::temp_directory_path() / ("mppt_copy_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp);
    const std::string old_tmpdir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    mppt::bench::run_closed_loop(constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.01, 0.0));
    if (old_tmpdir.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    std::filesystem::remove_all(tmp);
}

TEST(ClosedLoop, WithoutAUsableTemporaryDirectoryTheCopyGoesBesideThePlugin) {
    const std::filesystem::path beside = std::filesystem::path(MPPT_PLUGIN_PATH).parent_path();
    auto private_dirs = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(beside)) {
            n += e.path().filename().string().rfind("mppt_bench_", 0) == 0;
        }
        return n;
    };
    const int before = private_dirs();
    const std::string old_tmpdir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", "/nonexistent/mppt_tmp", 1);
    const auto r = mppt::bench::run_closed_loop(constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.01, 0.0));
    if (old_tmpdir.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", old_tmpdir.c_str(), 1);
    EXPECT_EQ(r.host_steps, 1000);
    EXPECT_EQ(private_dirs(), before);
}

TEST(ClosedLoop, AnOutputThatIsNotANumberEndsTheRunAsDiverged) {
    const auto r = mppt::bench::run_closed_loop(constant_run(MPPT_NAN_PLUGIN_PATH, 1000.0, 0.1, 0.0));
    EXPECT_TRUE(r.diverged);
    EXPECT_NE(r.divergence.find("not a number"), std::string::npos) << r.divergence;
    EXPECT_LT(r.host_steps, 10000);
}

// Every figure of a window, bit for bit (NaN equal to NaN).
void expect_same_window(const mppt::metrics::WindowMetrics& a, const mppt::metrics::WindowMetrics& b) {
    const double fa[] = {a.energy_j,        a.mpp_energy_j,        a.local_mpp_energy_j, a.steady_begin_s,
                         a.steady_energy_j, a.steady_mpp_energy_j, a.steady_duration_s,  a.steady_p_min_w,
                         a.steady_p_max_w,  a.time_to_99_s,        a.duty_min_time_s,    a.duty_max_time_s,
                         a.max_abs_u,       a.final_point.v,       a.final_point.i,      a.final_point.p,
                         a.final_mpp.v,     a.final_mpp.p,         a.final_local_mpp_w,  a.conditions.irradiance_w_m2};
    const double fb[] = {b.energy_j,        b.mpp_energy_j,        b.local_mpp_energy_j, b.steady_begin_s,
                         b.steady_energy_j, b.steady_mpp_energy_j, b.steady_duration_s,  b.steady_p_min_w,
                         b.steady_p_max_w,  b.time_to_99_s,        b.duty_min_time_s,    b.duty_max_time_s,
                         b.max_abs_u,       b.final_point.v,       b.final_point.i,      b.final_point.p,
                         b.final_mpp.v,     b.final_mpp.p,         b.final_local_mpp_w,  b.conditions.irradiance_w_m2};
    for (std::size_t k = 0; k < std::size(fa); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fa[k]), std::bit_cast<std::uint64_t>(fb[k]))
            << a.label << ", figure " << k << ": " << fa[k] << " against " << fb[k];
    }
}

void expect_same_result(const mppt::bench::RunResult& a, const mppt::bench::RunResult& b) {
    EXPECT_EQ(a.diverged, b.diverged);
    EXPECT_EQ(a.divergence, b.divergence);
    EXPECT_EQ(a.host_steps, b.host_steps);
    EXPECT_EQ(a.plant_substeps, b.plant_substeps);
    EXPECT_EQ(a.curve_updates, b.curve_updates);
    expect_same_window(a.total, b.total);
    ASSERT_EQ(a.windows.size(), b.windows.size());
    for (std::size_t w = 0; w < a.windows.size(); ++w) expect_same_window(a.windows[w], b.windows[w]);
}

RunSettings shaded(RunSettings s) {
    std::vector<mppt::scenario::Profile::Breakpoint> points = s.profile.breakpoints();
    for (auto& b : points) b.conditions.shading[2] = 0.3;
    s.profile = mppt::scenario::Profile(std::move(points), s.profile.duration_s());
    return s;
}

RunSettings two_levels(double host_step_s, double step_v) {
    RunSettings s = constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.1, 0.05);
    const auto seq = mppt::bench::make_level_sequence({1000.0, 400.0}, {25.0}, 0.12);
    s.profile = seq.profile;
    s.windows = seq.windows;
    s.host_step_s = host_step_s;
    s.step_v = step_v;
    return s;
}

// Runs made together give, each, what it gives alone: runs whose segments
// go through the fused loop all the way, runs of other host steps and
// lengths, other kinds of segment (a shaded curve, sensors, a trace), a
// plug-in whose output stops being a number, and an odd run out.
TEST(ClosedLoopTogether, EachRunGivesWhatItGivesAlone) {
    RunSettings sensed = two_levels(1e-5, 0.05);
    sensed.sensors.voltage.noise_sd = 0.02;
    sensed.sensors.current.rate_hz = 20000.0;
    RunSettings traced = two_levels(1e-5, 0.1);
    traced.sample_interval_s = 1e-3;
    const std::vector<std::vector<RunSettings>> sets{
        {two_levels(1e-5, 0.05), two_levels(1e-5, 0.2)},
        {two_levels(1e-5, 0.1), two_levels(2e-5, 0.1)},
        {constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.1, 0.05), two_levels(1e-5, 0.1)},
        {shaded(two_levels(1e-5, 0.1)), two_levels(1e-5, 0.1)},
        {shaded(two_levels(1e-5, 0.1)), shaded(two_levels(1e-5, 0.3))},
        {sensed, two_levels(1e-5, 0.1), traced},
        {two_levels(1e-5, 0.1), constant_run(MPPT_NAN_PLUGIN_PATH, 1000.0, 0.1, 0.0)},
    };
    for (std::size_t set = 0; set < sets.size(); ++set) {
        SCOPED_TRACE("set " + std::to_string(set));
        std::vector<mppt::bench::LoopRun> loops;
        for (std::size_t k = 0; k < sets[set].size(); ++k) loops.push_back({&sets[set][k], {}, {}, {}});
        const std::vector<mppt::bench::RunResult> together = mppt::bench::run_closed_loops_together(loops);
        ASSERT_EQ(together.size(), sets[set].size());
        for (std::size_t k = 0; k < together.size(); ++k) {
            SCOPED_TRACE("run " + std::to_string(k));
            const mppt::bench::RunResult alone = mppt::bench::run_closed_loop(sets[set][k]);
            expect_same_result(together[k], alone);
            EXPECT_GE(alone.host_steps, 1000);
            ASSERT_EQ(together[k].trace.size(), alone.trace.size());
            for (std::size_t r = 0; r < alone.trace.size(); ++r) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(together[k].trace[r].v),
                          std::bit_cast<std::uint64_t>(alone.trace[r].v));
            }
        }
    }
}

// t_99 as the figures' documentation defines it, worked out afresh from
// every host step's energies: the end of the first host step at which the
// array's energy over the last 1 ms reached 99 % of what the maximum offered
// over the same steps; none when it never did.
double time_to_99_by_definition(const std::vector<mppt::bench::HostStep>& steps) {
    if (steps.empty()) return NAN;
    const auto span = static_cast<std::size_t>(std::llround(1e-3 / steps.front().dt_s));
    for (std::size_t k = span - 1; k < steps.size(); ++k) {
        double energy = 0.0, offered = 0.0;
        for (std::size_t j = k + 1 - span; j <= k; ++j) energy += steps[j].energy_j, offered += steps[j].mpp_energy_j;
        if (energy >= 0.99 * offered) return steps[k].t_s + steps[k].dt_s;
    }
    return NAN;
}

// The voltage above the maximum power point where the curve gives a
// fraction of the maximum power, by bisection on the curve.
double voltage_at_fraction_of_mpp(const mppt::pv::IvCurve& curve, double fraction) {
    const mppt::pv::OperatingPoint mpp = curve.maximum_power_point();
    double lo = mpp.v, hi = curve.open_circuit_voltage();
    for (int pass = 0; pass < 100; ++pass) {
        const double mid = 0.5 * (lo + hi);
        (mid * curve.current(mid) > fraction * mpp.p ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(ClosedLoopFigures, TimeTo99IsTheFirstMillisecondAt99PercentOfTheMaximum) {
    const mppt::pv::IvCurve curve = stc_curve();
    struct Case {
        const char* what;
        const char* plugin;
        double step_v;  // the hold plug-in's target; our controller's step
        bool reached;
    } cases[] = {
        {"our controller", MPPT_PLUGIN_PATH, mppt::bench::kRecommendedStep_v, true},
        {"held at the maximum", MPPT_HOLD_PLUGIN_PATH, curve.maximum_power_point().v, true},
        {"held at 99.5 % of it", MPPT_HOLD_PLUGIN_PATH, voltage_at_fraction_of_mpp(curve, 0.995), true},
        // Approached from the open circuit, never past the maximum: short of 99 % all along.
        {"held at 98.5 % of it", MPPT_HOLD_PLUGIN_PATH, voltage_at_fraction_of_mpp(curve, 0.985), false},
    };
    for (const Case& c : cases) {
        RunSettings s = constant_run(c.plugin, 1000.0, 0.1, 0.0);
        s.step_v = c.step_v;
        std::vector<mppt::bench::HostStep> steps;
        const auto r = mppt::bench::run_closed_loop(s, {}, [&](const mppt::bench::HostStep& h) { steps.push_back(h); });
        const double expected = time_to_99_by_definition(steps);
        ASSERT_EQ(r.windows.size(), 1u);
        EXPECT_EQ(r.windows[0].reached_99(), c.reached) << c.what << ": t_99 " << r.windows[0].time_to_99_s;
        EXPECT_EQ(std::isnan(expected), !c.reached) << c.what;
        if (c.reached) {
            EXPECT_NEAR(r.windows[0].time_to_99_s, expected, 1e-9) << c.what;
        }
    }
}

// A shaded string's two peaks: the low-voltage one (two lit substrings,
// the third bypassed) is the global maximum, the high-voltage one (all three
// at 30 % of the light) a local one. Held on the local peak, the run's
// efficiency is the local peak's power over the global one's, as the curve
// gives them, and against the local maximum it is full.
TEST(ClosedLoopFigures, ARunThatEndsOnALocalMaximumIsMeasuredAgainstTheGlobalOne) {
    mppt::pv::Conditions shaded{1000.0, 25.0};
    shaded.shading[2] = 0.3;
    const mppt::pv::StringCurve curve = mppt::pv::PvArray(mppt::pv::default_module(), {}).string_curve(shaded);
    ASSERT_EQ(curve.peaks().size(), 2u);
    const mppt::pv::OperatingPoint local = curve.peaks()[1].point, global = curve.maximum_power_point();
    ASSERT_LT(local.p, 0.6 * global.p);
    RunSettings s = constant_run(MPPT_HOLD_PLUGIN_PATH, 1000.0, 0.4, 0.2);
    s.profile = mppt::scenario::Profile({{0.0, shaded}, {0.4, shaded}}, 0.4);
    s.step_v = local.v;
    s.boost.switching_frequency_hz = kRippleFreeSwitchingHz;
    const auto r = mppt::bench::run_closed_loop(s);
    ASSERT_FALSE(r.diverged);
    const mppt::metrics::WindowMetrics& w = r.windows.at(0);
    EXPECT_NEAR(w.steady_efficiency(), local.p / global.p, 1e-4);
    EXPECT_LT(w.efficiency(), local.p / global.p);  // the start from the open circuit costs too
    EXPECT_NEAR(w.final_mpp.p, global.p, 1e-9 * global.p);
    EXPECT_NEAR(w.final_local_mpp_w, local.p, 1e-6 * local.p);
    EXPECT_TRUE(w.ended_on_local_maximum());
    EXPECT_NEAR(w.final_point.p, local.p, 1e-3 * local.p);
    // The operating point never left the local peak's side of the curve:
    // against it the run drew global / local times its global efficiency.
    EXPECT_NEAR(w.local_efficiency(), w.efficiency() * global.p / local.p, 1e-9);
}

// The switched stage at a fixed duty cycle (the misbehaving plug-in's
// well-behaved answer, u = 0.4 on every call) runs the same periodic
// circuit at any host step: its switch edges are exact and the duty never
// changes. Its substeps end on the edges and on the diode's turn-off, and so
// differ in length, more so at long host steps; the energy over them must
// not depend on that. The reference is the run at a 0.25 us host step, whose
// substeps are all short. What remains between them is the integrator's
// error in the trajectory, under 1e-4 of the efficiency here; summing each
// substep's power at one end instead of both shifts the efficiency by 1.3e-4
// at 7 us and 7.6e-4 at 40 us.
TEST(ClosedLoopFigures, TheSwitchedStagesEnergyDoesNotDependOnItsSubsteps) {
    auto steady_efficiency = [](double host_step_s) {
        RunSettings s = constant_run(MPPT_MISBEHAVING_PLUGIN_PATH, 1000.0, 0.04, 0.02);
        s.step_v = 0.05;  // no misbehaviour
        s.host_step_s = host_step_s;
        s.stage_model = mppt::plant::StageModel::switched;
        const auto r = mppt::bench::run_closed_loop(s);
        EXPECT_FALSE(r.diverged);
        return r.total.steady_efficiency();
    };
    const double reference = steady_efficiency(0.25e-6);
    for (const double host_step : {7e-6, 2e-5, 4e-5}) {
        EXPECT_NEAR(steady_efficiency(host_step), reference, 1.5e-4) << "host step " << host_step;
    }
}

TEST(ClosedLoopErrors, PluginsThatCannotBeUsedAreRefusedWithTheReason) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "mppt_closed_loop_test_files";
    std::filesystem::create_directories(dir);
    const std::filesystem::path text = dir / "not_a_library.so";
    std::ofstream(text) << "plain text\n";
    struct Case {
        std::filesystem::path plugin;
        const char* expected;
    } cases[] = {
        {dir / "missing.so", "does not exist"},
        {text, "cannot load plug-in"},
        {MPPT_NO_SIMUSER_PLUGIN_PATH, "does not export 'simuser'"},
        {dir, "is a directory"},
    };
    for (const Case& c : cases) {
        try {
            mppt::bench::run_closed_loop(constant_run(c.plugin, 1000.0, 0.01, 0.0));
            ADD_FAILURE() << "no error for " << c.plugin;
        } catch (const mppt::host::PluginError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.expected), std::string::npos) << what;
            EXPECT_NE(what.find(c.plugin.string()), std::string::npos) << "names the user's file: " << what;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(ClosedLoopErrors, SettingsThatCannotBeRunAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(RunSettings&);
    } cases[] = {
        {"host step", [](RunSettings& s) { s.host_step_s = 0.0; }},
        {"host step", [](RunSettings& s) { s.host_step_s = -1e-5; }},
        {"settling", [](RunSettings& s) { s.settle_s = -1.0; }},
        {"reference step", [](RunSettings& s) { s.step_v = NAN; }},
        {"capacitance", [](RunSettings& s) { s.boost.capacitance_f = 0.0; }},
        {"duty", [](RunSettings& s) { s.boost.duty_max = 1.5; }},
        {"module in series", [](RunSettings& s) { s.layout.modules_in_series = 0; }},
        {"window",
         [](RunSettings& s) {
             s.windows.push_back({"late", 0.5, 0.2});
         }},
    };
    for (const Case& c : cases) {
        RunSettings s = constant_run(MPPT_PLUGIN_PATH, 1000.0, 0.01, 0.0);
        c.spoil(s);
        try {
            mppt::bench::run_closed_loop(s);
            ADD_FAILURE() << "no error for a bad " << c.what;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

}  // namespace

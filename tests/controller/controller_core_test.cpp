// The controller core, in process: schedule, tracker and regulator against
// hand-worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "control/regulator.hpp"
#include "control/tracker.hpp"
#include "control/controller_step.hpp"
#include "control/tick_schedule.hpp"

namespace {

using mppt::ControllerState;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(TickSchedule, TimeToTickKeepsProductAndQuotientApart) {
    struct Case {
        double t;
        std::int32_t tick;
    };
    const Case cases[] = {
        {0.0, 0},   {0.3, 899},  // folded into t * 3000 this would be 900
        {0.001, 3}, {1.0 / 3000.0, 1}, {-0.3, -899}, {715827.0, 2147481000},
    };
    for (const Case& c : cases) {
        const mppt::Tick tick = mppt::tick_of(c.t);
        EXPECT_TRUE(tick.defined) << "t=" << c.t;
        EXPECT_EQ(tick.value, c.tick) << "t=" << c.t;
    }
}

TEST(TickSchedule, TimesWithoutA32BitTickAreUndefined) {
    for (double t : {kNaN, kInf, -kInf, 715828.0, -715828.0, 1e300, -1e300}) {
        EXPECT_FALSE(mppt::tick_of(t).defined) << "t=" << t;
    }
}

TEST(TickSchedule, TruncationAtTheEdgesOfTheRange) {
    struct Case {
        double x;
        bool defined;
        std::int32_t value;
    };
    const Case cases[] = {
        {2147483647.9, true, kMax}, {2147483648.0, false, 0}, {-2147483648.9, true, kMin},
        {-2147483649.0, false, 0},  {2.9, true, 2},           {-2.9, true, -2},
        {0.999, true, 0},           {-0.999, true, 0},
    };
    for (const Case& c : cases) {
        const mppt::Tick r = mppt::truncate_to_int32(c.x);
        EXPECT_EQ(r.defined, c.defined) << "x=" << c.x;
        if (c.defined) {
            EXPECT_EQ(r.value, c.value) << "x=" << c.x;
        }
    }
}

TEST(TickSchedule, TrackingInstants) {
    auto instant = [](std::int32_t tick, double period) {
        return mppt::is_tracking_instant({tick, true}, mppt::truncate_to_int32(period));
    };
    EXPECT_FALSE(instant(899, 900.0));
    EXPECT_TRUE(instant(899, 899.0));
    EXPECT_TRUE(instant(0, 7.0));      // tick 0 is a multiple of every period
    EXPECT_TRUE(instant(12345, 1.0));  // period 1: every call
    for (std::int32_t tick = -6; tick <= 6; ++tick) {
        const bool even = tick % 2 == 0;
        EXPECT_EQ(instant(tick, 2.9), even) << "2.9 truncates to 2, tick " << tick;
        EXPECT_EQ(instant(tick, -2.0), even) << "-2 schedules like 2, tick " << tick;
    }
    // The one overflowing remainder is a tracking instant like any multiple.
    EXPECT_TRUE(instant(kMin, -1.0));
    EXPECT_TRUE(instant(kMax, -1.0));
    EXPECT_TRUE(instant(kMin, 2.0));
}

TEST(TickSchedule, NoScheduleMeansNoTrackingInstant) {
    for (double period : {0.0, 0.5, -0.999, kNaN, kInf, -kInf, 3e9}) {
        EXPECT_FALSE(mppt::is_tracking_instant({0, true}, mppt::truncate_to_int32(period))) << "period " << period;
    }
    EXPECT_FALSE(mppt::is_tracking_instant(mppt::tick_of(kNaN), {1, true}));
    EXPECT_FALSE(mppt::is_tracking_instant(mppt::tick_of(1e9), {-1, true}));
}

// One update after a previous update at (v0, i0); how far v_ref moved.
double move_after(double v0, double i0, double v1, double i1, double step = 0.5) {
    ControllerState s;
    mppt::track(s, v0, i0, step);
    const double before = s.v_ref;
    mppt::track(s, v1, i1, step);
    return s.v_ref - before;
}

TEST(Tracker, ToleranceBoundaries) {
    struct Case {
        const char* what;
        double v0, i0, v1, i1, move;
    };
    const Case cases[] = {
        {"dv at the tolerance takes the current branch, di=0", 0, 0, 0.0001, 0, 0},
        {"di at the tolerance", 0, 0, 0, 0.01, 0},
        {"di just above the tolerance raises", 0, 0, 0, 0.010001, +0.5},
        {"negative di lowers", 0, 0, 0, -0.02, -0.5},
        {"no change at all", 20, 5, 20, 5, 0},
        {"slope exactly +0.01", 1, 0, 2, 0.005, 0},
        {"slope exactly -0.01", 1, 0, 2, -0.005, 0},
        {"slope just above 0.01 raises", 1, 0, 2, 0.0051, +0.5},
        {"negative slope lowers", 20, 5, 21, 4, -0.5},
        {"positive slope raises", 20, 5, 21, 5, +0.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(move_after(c.v0, c.i0, c.v1, c.i1), c.move) << c.what;
    }
}

TEST(Tracker, FirstUpdateComparesWithZeroAndRemembersTheSample) {
    ControllerState s;
    mppt::track(s, 20.0, 5.0, 0.5);
    EXPECT_EQ(s.v_ref, 0.5);
    EXPECT_EQ(s.v_prev, 20.0);
    EXPECT_EQ(s.i_prev, 5.0);
    EXPECT_EQ(s.p_prev, 100.0);
}

TEST(Tracker, NegativeStepReversesAndReferenceIsNotClamped) {
    EXPECT_EQ(move_after(20, 5, 21, 5, -0.5), -0.5);
    ControllerState s;
    // First update raises from zero; then voltage up, power down: lower each time.
    for (int k = 0; k < 4; ++k) mppt::track(s, 20.0 + k, 5.0 - k, 0.5);
    EXPECT_EQ(s.v_ref, -1.0);
}

TEST(Tracker, NotANumberLowersTwiceThenTrackingResumes) {
    ControllerState s;
    mppt::track(s, 20.0, 5.0, 0.5);  // 0.5
    mppt::track(s, kNaN, 5.0, 0.5);  // NaN slope: lower
    EXPECT_EQ(s.v_ref, 0.0);
    mppt::track(s, 21.0, 5.0, 0.5);  // measured against NaN: lower again
    EXPECT_EQ(s.v_ref, -0.5);
    mppt::track(s, 22.0, 5.0, 0.5);  // normal: rising power raises
    EXPECT_EQ(s.v_ref, 0.0);
}

TEST(Tracker, NotANumberStepPoisonsTheReference) {
    ControllerState s;
    mppt::track(s, 20.0, 5.0, kNaN);
    EXPECT_TRUE(std::isnan(s.v_ref));
    mppt::track(s, 21.0, 5.0, 0.5);
    EXPECT_TRUE(std::isnan(s.v_ref));
}

TEST(Regulator, FirstCallWorkedExample) {
    ControllerState s;
    const mppt::RegulatorOutput r = mppt::regulate(s, 20.0, 0.5);
    EXPECT_EQ(r.err, 19.5);
    EXPECT_EQ(s.integral, 0.741);
    EXPECT_EQ(r.u, 0.769158);
}

TEST(Regulator, ZeroErrorHoldsTheIntegral) {
    ControllerState s;
    s.integral = 2.0;
    const mppt::RegulatorOutput r = mppt::regulate(s, 7.0, 7.0);
    EXPECT_EQ(r.err, 0.0);
    EXPECT_EQ(s.integral, 2.0);
    EXPECT_EQ(r.u, 2.0 * 0.038);
}

TEST(Regulator, ConstantErrorGrowsWithoutBound) {
    ControllerState s;
    double last_u = 0.0;
    for (int k = 0; k < 100000; ++k) {
        const double u = mppt::regulate(s, 1.0, 0.0).u;
        ASSERT_GT(u, last_u) << "call " << k;
        last_u = u;
    }
    EXPECT_NEAR(s.integral, 100000 * 0.038, 1e-6);  // no anti-windup
    EXPECT_GT(last_u, 144.0);
}

TEST(Regulator, NotANumberLatchesForever) {
    ControllerState s;
    EXPECT_TRUE(std::isnan(mppt::regulate(s, kNaN, 0.0).u));
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(std::isnan(mppt::regulate(s, 1.0, 1.0).u));
}

TEST(ControllerStep, FirstCallWorkedExample) {
    ControllerState s;
    const mppt::ControllerOutputs o = mppt::controller_step(s, 0.0, {20.0, 5.0, 0.5, 1.0});
    EXPECT_EQ(o.u, 0.769158);
    EXPECT_EQ(o.err, 19.5);
    EXPECT_EQ(o.v_ref, 0.5);
}

TEST(ControllerStep, OffScheduleCallStillRegulatesAndRepeatsTheReference) {
    ControllerState s;
    mppt::controller_step(s, 0.0, {20.0, 5.0, 0.5, 2.0});  // tick 0: tracks
    const double integral = s.integral;
    // t = 1/3000 is tick 1, odd: no tracking even though power rose.
    const mppt::ControllerOutputs o = mppt::controller_step(s, 1.0 / 3000.0, {21.0, 6.0, 0.5, 2.0});
    EXPECT_EQ(o.v_ref, 0.5);
    EXPECT_EQ(o.err, 20.5);
    EXPECT_EQ(s.integral, integral + 20.5 * 0.038);
    EXPECT_EQ(s.v_prev, 20.0);
}

TEST(ControllerStep, ZeroPeriodHoldsTheReferenceButRegulates) {
    ControllerState s;
    const mppt::ControllerOutputs o = mppt::controller_step(s, 0.0, {20.0, 5.0, 0.5, 0.7});
    EXPECT_EQ(o.v_ref, 0.0);
    EXPECT_EQ(o.err, 20.0);
    EXPECT_EQ(s.integral, 20.0 * 0.038);
}

}  // namespace

// The sampled curve's maxima against estimates worked by hand for the
// default module (Voc 32.9 V, Isc 8.21 A, Vmp 26.3 V, Imp 7.61 A, three
// substrings, bypass diodes is = 2e-7 A, n = 1) at 1000 W/m2 and 25 degC.
//
// A bypass diode carrying the string current I drops n Vt ln(I / Is + 1):
// 0.025693 V * ln(7.6 / 2e-7) = 0.448 V at 7.6 A. A peak at which the
// substrings in light fraction f and above carry the current and the darker
// ones are bypassed runs at a current between f Imp and f Isc; a peak at
// which every substring carries the current of the darkest one, fraction f,
// has the brighter ones near their open circuit: its voltage lies between
// Vmp and Voc.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "pv/curve_samples.hpp"
#include "pv/pv_array.hpp"

namespace {

using mppt::pv::Conditions;
using mppt::pv::CurveSamples;
using mppt::pv::OperatingPoint;
using mppt::pv::PvArray;

constexpr double kVoc = 32.9, kIsc = 8.21, kVmp = 26.3, kImp = 7.61;
constexpr double kBypassDropV = 0.448;  // at about Imp, worked above

struct Span {
    double lo, hi;
};
struct ExpectedPeak {
    Span v_v, i_a;
};
struct Case {
    std::string name;
    std::vector<double> shading;
    std::vector<ExpectedPeak> peaks;  // in order of voltage
    std::size_t global;
};

const std::vector<Case> kCases{
    // The fit is exact at standard test conditions: the datasheet's maximum.
    {"unshaded", {}, {{{kVmp - 0.01, kVmp + 0.01}, {kImp - 0.005, kImp + 0.005}}}, 0},
    // Two substrings at their maximum, the third bypassed: 2/3 Vmp less one
    // diode drop, 17.085 V; and the string at the shaded substring's current.
    {"one substring at 30 %",
     {1, 1, 0.3},
     {{{2.0 / 3.0 * kVmp - kBypassDropV - 0.2, 2.0 / 3.0 * kVmp - kBypassDropV + 0.2}, {kImp - 0.15, kImp + 0.05}},
      {{kVmp, kVoc}, {0.3 * kImp, 0.3 * kIsc}}},
     0},
    // Three peaks: the sunny substring alone (the others bypassed, 1/3 Vmp
    // less two drops, 7.87 V), the two brighter ones at the 70 % current, all
    // three at the 40 % current. By hand 0.7 * 2/3 * 200 W = 93 W against
    // 0.4 * 200 W = 80 W plus a tenth for the brighter substrings running
    // near open circuit: the middle peak is the global one.
    {"substrings at 100, 70, 40 %",
     {1, 0.7, 0.4},
     {{{kVmp / 3.0 - 2 * kBypassDropV - 0.4, kVmp / 3.0 - 2 * kBypassDropV + 0.4}, {kImp - 0.3, kImp + 0.05}},
      {{2.0 / 3.0 * kVmp - kBypassDropV, 2.0 / 3.0 * kVoc}, {0.7 * kImp, 0.7 * kIsc}},
      {{kVmp, kVoc}, {0.4 * kImp, 0.4 * kIsc}}},
     1},
};

constexpr std::size_t kSamples = 500;

CurveSamples sampled(const std::vector<double>& shading) {
    Conditions c{1000.0, 25.0};
    std::copy(shading.begin(), shading.end(), c.shading.begin());
    return mppt::pv::sample_curve(PvArray(mppt::pv::Module(), {}), c, kSamples);
}

TEST(CurveSamples, MaximaAgreeWithEstimatesWorkedByHand) {
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        const CurveSamples curve = sampled(k.shading);
        ASSERT_EQ(curve.peaks.size(), k.peaks.size());
        EXPECT_EQ(curve.global, k.global);
        for (std::size_t n = 0; n < k.peaks.size(); ++n) {
            const OperatingPoint& p = curve.peaks[n];
            const ExpectedPeak& e = k.peaks[n];
            EXPECT_GE(p.v, e.v_v.lo) << "peak " << n + 1;
            EXPECT_LE(p.v, e.v_v.hi) << "peak " << n + 1;
            EXPECT_GE(p.i, e.i_a.lo) << "peak " << n + 1;
            EXPECT_LE(p.i, e.i_a.hi) << "peak " << n + 1;
            EXPECT_DOUBLE_EQ(p.p, p.v * p.i) << "peak " << n + 1;
        }
    }
    // The global maximum of one substring at 30 %: 2/3 of 200.1 W less the
    // drop at Imp, 133.43 W - 3.41 W = 130.02 W.
    EXPECT_NEAR(sampled({1, 1, 0.3}).global_peak().p, 2.0 / 3.0 * kVmp * kImp - kBypassDropV * kImp, 0.5);
}

// From 0 V to open circuit in order, the peaks among the samples, and no
// sample above the global maximum.
TEST(CurveSamples, SpanTheCurveWithThePeaksAmongThem) {
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        const CurveSamples curve = sampled(k.shading);
        ASSERT_GE(curve.points.size(), kSamples);
        ASSERT_LE(curve.points.size(), kSamples + curve.peaks.size());
        EXPECT_EQ(curve.points.front().v, 0.0);
        EXPECT_EQ(curve.points.back().v, curve.voc_v);
        EXPECT_NEAR(curve.points.front().i, curve.isc_a, 1e-9);
        EXPECT_NEAR(curve.points.back().i, 0.0, 1e-9);
        for (std::size_t n = 1; n < curve.points.size(); ++n) EXPECT_LT(curve.points[n - 1].v, curve.points[n].v);
        for (const OperatingPoint& peak : curve.peaks) {
            EXPECT_TRUE(std::any_of(curve.points.begin(), curve.points.end(),
                                    [&](const OperatingPoint& p) { return p.v == peak.v && p.p == peak.p; }));
        }
        const auto top = std::max_element(curve.points.begin(), curve.points.end(),
                                          [](const OperatingPoint& a, const OperatingPoint& b) { return a.p < b.p; });
        EXPECT_EQ(top->p, curve.global_peak().p);
    }
}

TEST(CurveSamples, RefusesTooFewSamples) {
    EXPECT_THROW(mppt::pv::sample_curve(PvArray(mppt::pv::Module(), {}), Conditions{}, 1), std::invalid_argument);
}

}  // namespace

// The bench's array as a SPICE subcircuit against the bench's own model:
// ngspice ramps the subcircuit's terminal voltage (its external sources set
// to the conditions through the source callback) and
// every point's current agrees with the array's I(V) within 1e-4 of I_sc.
// Each condition is a test of its own, so each runs in a process of its own
// (ngspice is one simulator per process).
#include <gtest/gtest.h>
#include <ngspice/sharedspice.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <cmath>
#include <string>
#include <vector>

#include "netlist/array_subcircuit.hpp"
#include "pv/pv_array.hpp"

namespace {

using mppt::netlist::ArraySourceValues;
using mppt::pv::Conditions;
using mppt::pv::PvArray;

struct Case {
    const char* name;
    Conditions conditions;
    mppt::pv::ArrayLayout layout;
};

Conditions shaded() {
    Conditions c{800.0, 25.0};
    c.shading[1] = 0.3;  // the first module's middle substring
    c.shading[4] = 0.6;  // the second module's middle substring
    return c;
}

const Case kCases[] = {
    {"standard", {1000.0, 25.0}, {1, 1}},
    {"shaded_two_by_two", shaded(), {2, 2}},
    {"hot_and_dim", {600.0, 70.0}, {1, 1}},
};

const ArraySourceValues* g_values = nullptr;
// ngspice's complaints, for a failure's report.
int on_char(char* text, int, void*) {
    if (std::string_view(text).starts_with("stderr")) std::fprintf(stderr, "%s\n", text);
    return 0;
}
int on_status(char*, int, void*) { return 0; }
int on_exit(int, NG_BOOL, NG_BOOL, int, void*) { return 0; }
int on_source(double* value, double, char* name, int, void*) {
    *value = g_values->value_of(name).value_or(NAN);
    return 0;
}

std::vector<double> vector_named(const char* name) {
    const pvector_info info = ngGet_Vec_Info(const_cast<char*>(name));
    if (info == nullptr || info->v_realdata == nullptr) return {};
    return {info->v_realdata, info->v_realdata + info->v_length};
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SubcircuitSweep : public ::testing::TestWithParam<Case> {};

TEST_P(SubcircuitSweep, AgreesWithTheArrayModelAtEveryPoint) {
    const Case& c = GetParam();
    const PvArray array(mppt::pv::default_module(), c.layout);
    const ArraySourceValues values(array, c.conditions);
    g_values = &values;
    const bool string_curve = array.needs_string_curve(c.conditions);
    auto bench_current = [&](double v) {
        return string_curve ? array.string_curve(c.conditions).current(v) : array.curve(c.conditions).current(v);
    };
    const double voc = string_curve ? array.string_curve(c.conditions).open_circuit_voltage()
                                    : array.curve(c.conditions).open_circuit_voltage();
    const double isc = bench_current(0.0);

    std::vector<std::string> deck{"subcircuit sweep"};
    const std::string sub = mppt::netlist::array_subcircuit(array);
    for (std::size_t at = 0; at < sub.size();) {
        const std::size_t nl = sub.find('\n', at);
        deck.push_back(sub.substr(at, nl - at));
        at = nl + 1;
    }
    // A slow ramp of the terminal voltage under a transient analysis from
    // initial conditions, as the runs use the subcircuit: nothing in the
    // array stores charge, so each point is the static curve's.
    const int points = 200;
    const double v_end = 1.02 * voc;
    deck.push_back("Vt p 0 PWL(0 0 1 " + std::to_string(v_end) + ")");
    deck.push_back("Xpv p 0 mppt_array");
    deck.push_back(".options reltol=1e-7 abstol=1e-12 vntol=1e-9");
    deck.push_back(".tran " + std::to_string(1.0 / points) + " 1 0 " + std::to_string(1.0 / points) + " uic");
    deck.push_back(".end");
    std::vector<char*> lines;
    for (std::string& l : deck) lines.push_back(l.data());
    lines.push_back(nullptr);

    ASSERT_EQ(ngSpice_Init(on_char, on_status, on_exit, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ngSpice_Init_Sync(on_source, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(ngSpice_Circ(lines.data()), 0);
    ASSERT_EQ(ngSpice_Command(const_cast<char*>("run")), 0);
    const std::vector<double> v = vector_named("p");
    const std::vector<double> i = vector_named("vt#branch");
    ASSERT_GE(v.size(), static_cast<std::size_t>(points)) << "no sweep came back";
    ASSERT_EQ(v.size(), i.size());
    double worst = 0.0;
    for (std::size_t k = 0; k < v.size(); ++k) worst = std::max(worst, std::abs(i[k] - bench_current(v[k])));
    std::printf("%s: worst |I_netlist - I_model| = %.3g A = %.3g of I_sc\n", c.name, worst, worst / isc);
    EXPECT_LT(worst, 1e-4 * isc) << "worst difference " << worst << " A of I_sc " << isc << " A";
    // The sweep reached past open circuit, where the current changes sign.
    EXPECT_LT(i.back(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Conditions, SubcircuitSweep, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArraySourceValues, NamesTheSubcircuitsSourcesWhateverTheirPath) {
    const PvArray array(mppt::pv::default_module(), {1, 1});
    Conditions c{500.0, 25.0};
    c.shading[2] = 0.5;
    const ArraySourceValues values(array, c);
    // Each parameter relative to the reference (1000 W/m2, 25 degC): at
    // half the light, the light current and the shunt conductance are half.
    EXPECT_DOUBLE_EQ(*values.value_of("v.xpv.xstring0.vmppt_il0"), -0.5);
    EXPECT_DOUBLE_EQ(*values.value_of("vmppt_gsh0"), -0.5);
    EXPECT_DOUBLE_EQ(*values.value_of("vmppt_il2"), -0.75);  // a quarter of the light
    EXPECT_DOUBLE_EQ(*values.value_of("vmppt_ilsun"), -0.5);
    // Nothing that depends on temperature alone moves at 25 degC.
    for (const char* t : {"x.vmppt_i0", "vmppt_inva", "vmppt_invnvt"})
        EXPECT_NEAR(*values.value_of(t), 0.0, 1e-15) << t;
    const ArraySourceValues hot(array, Conditions{1000.0, 50.0});
    // 1/(n Vt) falls as 1/T.
    EXPECT_NEAR(*hot.value_of("vmppt_invnvt"), 298.15 / 323.15 - 1.0, 1e-12);
    for (const char* other : {"vduty", "vmppt_", "vmppt_il16", "vmppt_ilx", "vmppt_il1x", "vsense"}) {
        EXPECT_FALSE(values.value_of(other)) << other;
    }
}

}  // namespace

// How a netlist names its connection to the bench: the mapping line, the
// options that override it, and the refusals of netlists that cannot run,
// each with the file and line it is about. Text only: no simulator.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "netlist/netlist_mapping.hpp"

namespace {

using mppt::netlist::check_netlist;
using mppt::netlist::mapping_of;
using mppt::netlist::NetlistSettings;
using mppt::netlist::NetlistText;
using mppt::netlist::spice_number;

// A netlist whose line 3 is `mapping` (a title and a comment above it).
NetlistText with_mapping(const std::string& mapping) {
    return {"stage.cir",
            {"Title", "* a stage", mapping, "Xpv a 0 mppt_array", "Vsense a pv 0", "Cin pv 0 10u",
             "Vduty duty 0 external", "S1 sw 0 duty saw pwm"}};
}

// Both the reading and the check sit inside the try, so a refusal from either comes back as its
// message; an exception of any other type escapes and fails the test.
std::string refusal(const NetlistText& n, const NetlistSettings& o = {}) {
    try {
        check_netlist(n, mapping_of(n, o));
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    // An empty string means the netlist was accepted.
    return "";
}

TEST(SpiceNumber, ReadsScaleFactorsAndIgnoresUnits) {
    // MEG is mega while m is milli; letters after a scale factor are a unit and are dropped, so
    // 0.5us reads as 0.5e-6 and 2s as 2.
    const struct {
        const char* text;
        double value;
    } cases[] = {{"2", 2.0},   {"1.5e-6", 1.5e-6}, {"10u", 10e-6}, {"0.5us", 0.5e-6}, {"3n", 3e-9}, {"4p", 4e-12},
                 {"2m", 2e-3}, {"2MEG", 2e6},      {"1k", 1e3},    {"7f", 7e-15},     {"2s", 2.0}};
    for (const auto& c : cases) {
        const auto x = spice_number(c.text);
        ASSERT_TRUE(x.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*x, c.value) << c.text;
    }
    // Each of these is refused: empty text, a scale factor with no digits, two decimal points,
    // nan, a leading letter and an overflowing exponent.
    for (const char* bad : {"", "u", "1.5.2", "nan", "x1", "1e999"}) EXPECT_FALSE(spice_number(bad)) << bad;
}

TEST(Mapping, ReadsTheLineAndLetsOptionsOverrideEachField) {
    // The key is written here in capitals with two spaces before it, while the cases below use
    // lower case, so both spellings are read as the mapping line.
    const NetlistText n = with_mapping("*  MPPT_BENCH: v=pv i=Vsense duty=vduty max-step=0.25u");
    const auto m = mapping_of(n, {});
    EXPECT_EQ(m.v_node, "pv");
    EXPECT_EQ(m.i_source, "Vsense");
    EXPECT_EQ(m.duty_source, "vduty");
    EXPECT_DOUBLE_EQ(m.max_step_s, 0.25e-6);
    EXPECT_EQ(m.line, 3);

    NetlistSettings o;
    o.v_node = "a";
    o.max_step_s = 1e-7;
    // Only the fields set in the options replace the line's own; i_source still comes from the
    // mapping line.
    const auto overridden = mapping_of(n, o);
    EXPECT_EQ(overridden.v_node, "a");
    EXPECT_EQ(overridden.i_source, "Vsense");
    EXPECT_DOUBLE_EQ(overridden.max_step_s, 1e-7);

    // Without a mapping line, the options alone.
    const NetlistText bare = with_mapping("* nothing to see");
    // The options spell the sources in lower case while the netlist writes Vsense and Vduty; the
    // empty refusal below shows names match regardless of case.
    o.i_source = "vsense";
    o.duty_source = "vduty";
    EXPECT_EQ(mapping_of(bare, o).line, 0);
    EXPECT_EQ(refusal(bare, o), "");
}

TEST(Mapping, RefusesWhatItCannotUseSayingWhere) {
    const struct {
        const char* mapping;
        const char* message;
    } cases[] = {
        {"* nothing", "stage.cir: the mapping names no v, i, duty"},
        {"* mppt_bench: v=pv i=vsense", "stage.cir: the mapping names no duty"},
        {"* mppt_bench: v=pv i=vsense duty", "stage.cir:3: mapping item 'duty' is not KEY=VALUE"},
        {"* mppt_bench: v=pv i=vsense duty=vduty node=x", "stage.cir:3: unknown mapping key 'node'"},
        {"* mppt_bench: v=pv i=vsense duty=vduty max-step=-1u", "stage.cir:3: max-step=-1u is not a positive time"},
        {"* mppt_bench: v=pv i=vsense duty=vnone", "stage.cir:3: duty=vnone names no source of the netlist"},
        {"* mppt_bench: v=pv i=vnone duty=vduty", "stage.cir:3: i=vnone names no source of the netlist"},
        {"* mppt_bench: v=pv i=cin duty=vduty", "stage.cir:6: i=cin must be a voltage source"},
        {"* mppt_bench: v=pv i=vsense duty=vsense", "stage.cir:5: the duty source must be a voltage source written"},
    };
    // rfind(message, 0) == 0 only tests that the refusal starts with the expected text, so it may
    // go on after it.
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(with_mapping(c.mapping)).rfind(c.message, 0), 0u)
            << c.mapping << " -> " << refusal(with_mapping(c.mapping));
    }
}

TEST(Mapping, RefusesNetlistsThatCannotRunUnderTheBench) {
    const std::string mapping = "* mppt_bench: v=pv i=vsense duty=vduty";
    const struct {
        const char* line;  // replaces line 7, the duty source
        const char* message;
    } cases[] = {
        {"Vduty duty 0 DC 0 external", "stage.cir:7: the duty source must be a voltage source written"},
        {"Vduty duty 0 DC 0.5", "stage.cir:7: the duty source must be a voltage source written"},
        {".tran 1u 1m", "stage.cir:7: .tran: the bench writes the analysis itself"},
        {".control", "stage.cir:7: .control: the bench writes the analysis itself"},
        {".save v(pv)", "stage.cir:7: .save: the bench keeps no vectors"},
    };
    for (const auto& c : cases) {
        NetlistText n = with_mapping(mapping);
        n.lines[6] = c.line;
        if (n.lines[6][0] == '.') n.lines.push_back("Vduty duty 0 external");
        EXPECT_EQ(refusal(n).rfind(c.message, 0), 0u) << c.line << " -> " << refusal(n);
    }
    // A second mapping line is a mistake, not a second opinion.
    NetlistText twice = with_mapping(mapping);
    twice.lines.push_back(mapping);
    EXPECT_EQ(refusal(twice).rfind("stage.cir:9: a second mapping line (the first is line 3)", 0), 0u);
    // A source of the same name inside a subcircuit is not the top level's.
    NetlistText inside = with_mapping(mapping);
    inside.lines[6] = ".subckt inner x";
    inside.lines.insert(inside.lines.begin() + 7, {"Vduty x 0 external", ".ends"});
    EXPECT_EQ(refusal(inside).rfind("stage.cir:3: duty=vduty names no source", 0), 0u) << refusal(inside);
}

}  // namespace

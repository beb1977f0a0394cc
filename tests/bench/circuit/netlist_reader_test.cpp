// The circuit engine's netlist reader: snippets of netlists and the flattened
// circuit each must give (written out by hand), subcircuits and includes,
// the shipped netlists, and the table of refusals with their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "circuit/netlist_error.hpp"
#include "circuit/netlist_reader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mppt::circuit;

// Every read passes these as the run's settings, and the source tests expect them as the defaults:
// a pulse without a rise time gets kStep, and one without a period gets kStop.
constexpr double kStep = 1e-6;  // the run's host step
constexpr double kStop = 0.25;  // the run's length

// A folder of its own for each test, under the test framework's temporary folder.
fs::path folder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(testing::TempDir()) / (std::string("circuit_reader_") + info->name());
    // The folder is emptied on each call, so files left by an earlier run, or by an earlier
    // snippet of the same test, cannot be read by mistake.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // Binary mode writes each "\n" as it is, so the file holds exactly the text given, with no
    // newline translation.
    std::ofstream(file, std::ios::binary) << text;
}

// A netlist whose lines 1-5 connect the array and the bench, and whose
// line 6 on is `snippet`.
const std::string kHead =
    "stage under test\n"
    "* mppt_bench: v=pv i=vsense duty=vduty\n"
    "Xpv a 0 mppt_array\n"
    "Vsense a pv 0\n"
    "Vduty duty 0 external\n";

// The default mapping names are empty, so the mapping comes from the file's own mapping line.
Circuit read(const fs::path& file) { return read_circuit(file, {{}, kStep, kStop}); }

Circuit read_snippet(const std::string& snippet) {
    const fs::path file = folder() / "stage.cir";
    write(file, kHead + snippet + "\n");
    return read(file);
}

// The message with the test's folder left out of the paths in it ("stage.cir:6: ...").
std::string without_folder(std::string message, const fs::path& dir) {
    // Appending an empty part gives the folder with a trailing separator, so ".../dir/stage.cir:6"
    // becomes "stage.cir:6". Every occurrence is removed, which covers messages that name two
    // places.
    const std::string prefix = (dir / "").string();
    for (std::size_t at; (at = message.find(prefix)) != std::string::npos;) message.erase(at, prefix.size());
    return message;
}

// Only a NetlistError is turned into its message; any other exception escapes and fails the test.
// "(accepted)" cannot begin with "stage.cir", so a snippet that should be refused fails the start
// check.
std::string refusal(const std::string& snippet) {
    try {
        read_snippet(snippet);
    } catch (const NetlistError& e) {
        return without_folder(e.what(), folder());
    }
    return "(accepted)";
}

// The folder of the file a circuit was read from (its first element's).
fs::path folder_of(const Circuit& c) { return fs::path(c.elements.front().where.file).parent_path(); }

// Searches by the exact name the reader stores, in lower case. Throwing instead of returning lets
// a missing element fail the test with its name.
const Element& named(const Circuit& c, const std::string& name) {
    for (const Element& e : c.elements) {
        if (e.name == name) return e;
    }
    throw std::runtime_error("no element " + name);
}

std::vector<std::string> node_names(const Circuit& c, const Element& e) {
    std::vector<std::string> out;
    // at() turns a node id outside the name table into an exception instead of a bad read.
    for (NodeId n : e.nodes) out.push_back(c.node_names.at(static_cast<std::size_t>(n)));
    return out;
}

// Each snippet is read alone and its element compared with values worked out by hand. Names and
// nodes come out in lower case, with GND as "0". m=2 halves a 10 ohm resistor to 5, and m=3
// triples 1u to 3u. {2*3k} gives 6000; a = 2*max(1,3) = 6 and b = a+1 = 7; par(6, 3) = 18/9 = 2.
// Text after ; or $ is dropped, and a current source keeps 0 in its value field.
TEST(NetlistReader, ReadsEachElementCard) {
    const struct {
        const char* snippet;
        const char* name;
        ElementKind kind;
        std::vector<std::string> nodes;
        double value;
        double initial_condition;  // NaN: none
    } cases[] = {
        {"R1 pv 0 2.2k", "r1", ElementKind::resistor, {"pv", "0"}, 2200.0, NAN},
        {"Rload PV GND r=10 m=2", "rload", ElementKind::resistor, {"pv", "0"}, 5.0, NAN},  // two in parallel
        {"C1 pv 0 10uF ic=3.3", "c1", ElementKind::capacitor, {"pv", "0"}, 10e-6, 3.3},
        {"Cb pv 0 1u m=3", "cb", ElementKind::capacitor, {"pv", "0"}, 3e-6, NAN},
        {"L1 pv x 100u IC=-0.5", "l1", ElementKind::inductor, {"pv", "x"}, 100e-6, -0.5},
        {"R2 pv\n* a comment between a card and its continuation\n+ 0 {2*3k}",
         "r2",
         ElementKind::resistor,
         {"pv", "0"},
         6000.0,
         NAN},
        {".PARAM rr=1k half={rr/2}\nR3 PV 0 {HALF}", "r3", ElementKind::resistor, {"pv", "0"}, 500.0, NAN},
        {".param a = 2 * max(1, 3) b=a+1\nR4 pv 0 {b}", "r4", ElementKind::resistor, {"pv", "0"}, 7.0, NAN},
        {".func par(a, b) {a*b/(a+b)}\n.param r=6\nR7 pv 0 {par(r, 3)}",
         "r7",
         ElementKind::resistor,
         {"pv", "0"},
         2.0,
         NAN},
        {"R5 pv 0 5 ; five ohms", "r5", ElementKind::resistor, {"pv", "0"}, 5.0, NAN},
        {"R6 pv 0 6 $ six ohms", "r6", ElementKind::resistor, {"pv", "0"}, 6.0, NAN},
        {"E1 x 0 pv 0 2", "e1", ElementKind::vcvs, {"x", "0", "pv", "0"}, 2.0, NAN},
        {"G1 x 0 pv 0 1m", "g1", ElementKind::vccs, {"x", "0", "pv", "0"}, 1e-3, NAN},
        {"F1 x 0 vsense 3", "f1", ElementKind::cccs, {"x", "0"}, 3.0, NAN},
        {"H1 x 0 Vsense 0.1", "h1", ElementKind::ccvs, {"x", "0"}, 0.1, NAN},
        {"I1 x 0 DC 2m", "i1", ElementKind::current_source, {"x", "0"}, 0.0, NAN},
    };
    for (const auto& c : cases) {
        const Circuit circuit = read_snippet(c.snippet);
        const Element& e = named(circuit, c.name);
        EXPECT_EQ(e.kind, c.kind) << c.snippet;
        EXPECT_EQ(node_names(circuit, e), c.nodes) << c.snippet;
        EXPECT_DOUBLE_EQ(e.value, c.value) << c.snippet;
        EXPECT_EQ(e.has_initial_condition, !std::isnan(c.initial_condition)) << c.snippet;
        if (e.has_initial_condition) {
            EXPECT_DOUBLE_EQ(e.initial_condition, c.initial_condition) << c.snippet;
        }
        // The card's first line: the snippet's line 1 is the file's line 6.
        const std::string snippet = c.snippet;
        const std::size_t card_at =
            snippet.find(std::string(1, static_cast<char>(std::toupper(c.name[0]))) + (c.name + 1));
        EXPECT_EQ(e.where.line,
                  6 + std::count(snippet.begin(), snippet.begin() + static_cast<std::ptrdiff_t>(card_at), '\n'))
            << c.snippet;
    }
    // A current-controlled source stores the controlling voltage source's name, in lower case.
    EXPECT_EQ(named(read_snippet("F1 x 0 vsense 3"), "f1").controlling, "vsense");
}

// Source cards give a waveform kind and its parameter list after the defaults are filled in, with
// kStep 1e-6 and kStop 0.25. "PULSE 0 5" becomes {0, 5, 0, 1e-6, 1e-6, 0.25, 0.25}, and a sine
// with frequency 0 takes 1/kStop = 4 Hz. An AC part is dropped, and PWL's td=1u moves every time
// by 1e-6, so {0 0, 1u 1} becomes {1u 0, 2u 1}.
TEST(NetlistReader, ReadsSourcesWithSpiceDefaultsFromTheRun) {
    const struct {
        const char* snippet;
        Waveform::Kind kind;
        std::vector<double> parameters;
    } cases[] = {
        {"V1 x 0 12", Waveform::Kind::dc, {12.0}},
        {"V1 x 0", Waveform::Kind::dc, {0.0}},
        {"V1 x 0 DC 1.5 AC 1", Waveform::Kind::dc, {1.5}},
        {"V1 x 0 PULSE(0 5 1u 10n 20n 4u 10u)", Waveform::Kind::pulse, {0, 5, 1e-6, 10e-9, 20e-9, 4e-6, 10e-6}},
        // Left out or 0: rise and fall take the step, width and period the run's length.
        {"V1 x 0 pulse(-1m 1 0 49.8u 0.1u 0 50u)", Waveform::Kind::pulse, {-1e-3, 1, 0, 49.8e-6, 0.1e-6, kStop, 50e-6}},
        {"V1 x 0 PULSE 0 5", Waveform::Kind::pulse, {0, 5, 0, kStep, kStep, kStop, kStop}},
        {"V1 x 0 SIN(1 2 50)", Waveform::Kind::sin, {1, 2, 50, 0, 0, 0}},
        {"V1 x 0 sin(0 1 0 1m 5 90)", Waveform::Kind::sin, {0, 1, 1.0 / kStop, 1e-3, 5, 90}},
        {"V1 x 0 PWL(0 0, 1u 1, 2u 0)", Waveform::Kind::pwl, {0, 0, 1e-6, 1, 2e-6, 0}},
        {"V1 x 0 PWL(0 0 1u 1) td=1u", Waveform::Kind::pwl, {1e-6, 0, 2e-6, 1}},
        {"I1 x 0 PWL(0 0 1 2)", Waveform::Kind::pwl, {0, 0, 1, 2}},
    };
    for (const auto& c : cases) {
        // A one-ohm resistor is added on node x beside each source, and the source is looked up as
        // v1 or i1 from the card's first letter.
        const Circuit circuit = read_snippet(std::string(c.snippet) + "\nRx x 0 1");
        const Element& e = named(circuit, c.snippet[0] == 'V' ? "v1" : "i1");
        EXPECT_EQ(e.waveform.kind, c.kind) << c.snippet;
        ASSERT_EQ(e.waveform.parameters.size(), c.parameters.size()) << c.snippet;
        for (std::size_t k = 0; k < c.parameters.size(); ++k) {
            EXPECT_DOUBLE_EQ(e.waveform.parameters[k], c.parameters[k]) << c.snippet << " parameter " << k;
        }
    }
    // An empty snippet still holds kHead, whose Vduty card is written with "external".
    EXPECT_EQ(named(read_snippet(""), "vduty").waveform.kind, Waveform::Kind::external);
}

// Model names match whatever their case (FAST for fast), a model type may be given without
// parentheses, and ON on a switch card makes it initially on.
TEST(NetlistReader, ReadsSwitchAndDiodeModels) {
    const Circuit c = read_snippet(
        "S1 sw 0 ctl 0 pwm ON\n"
        "D1 sw bus fast 2\n"
        "D2 sw bus slow m=4\n"
        "Rs sw 0 1\nRb bus 0 1\nRc ctl 0 1\n"
        ".model pwm sw(vt=0.5m vh=0.1m ron=1m roff=10meg)\n"
        ".model FAST d(is=1e-12 n=0.05 rs=10m bv=100)\n"
        ".model slow D is=2e-9 n=1.8 cjo=100p tt=5n");
    const Element& s = named(c, "s1");
    EXPECT_EQ(s.kind, ElementKind::vswitch);
    EXPECT_TRUE(s.initially_on);
    EXPECT_DOUBLE_EQ(s.switch_model.vt_v, 0.5e-3);
    EXPECT_DOUBLE_EQ(s.switch_model.vh_v, 0.1e-3);
    EXPECT_DOUBLE_EQ(s.switch_model.ron_ohm, 1e-3);
    EXPECT_DOUBLE_EQ(s.switch_model.roff_ohm, 10e6);
    // An area of 2 is two diodes in parallel: twice the saturation current, half the series resistance.
    const DiodeModel& fast = named(c, "d1").diode_model;
    EXPECT_EQ(fast.name, "fast");
    EXPECT_DOUBLE_EQ(fast.is_a, 2e-12);
    EXPECT_DOUBLE_EQ(fast.n, 0.05);
    EXPECT_DOUBLE_EQ(fast.rs_ohm, 5e-3);
    EXPECT_DOUBLE_EQ(fast.bv_v, 100.0);
    // m=4 acts like an area of 4: is = 2e-9 × 4 = 8e-9. No rs is given, so it is 0.
    const DiodeModel& slow = named(c, "d2").diode_model;
    EXPECT_DOUBLE_EQ(slow.is_a, 8e-9);
    EXPECT_DOUBLE_EQ(slow.n, 1.8);
    EXPECT_DOUBLE_EQ(slow.rs_ohm, 0.0);
    // The breakdown and the charge parameters, which the engine does not model, are named in notes, one each.
    ASSERT_EQ(c.notes.size(), 3u);
    EXPECT_EQ(without_folder(c.notes[0], folder_of(c)).rfind("stage.cir:7: D1: its model 'fast' (stage.cir:13) has", 0),
              0u)
        << c.notes[0];
    EXPECT_NE(c.notes[0].find("bv=100 not used: the circuit engine's diode does not break down"), std::string::npos)
        << c.notes[0];
    EXPECT_EQ(without_folder(c.notes[1], folder_of(c)).rfind("stage.cir:8: D2: its model 'slow' (stage.cir:14) has", 0),
              0u)
        << c.notes[1];
    EXPECT_NE(c.notes[1].find("cjo=100p not used"), std::string::npos) << c.notes[1];
    EXPECT_NE(c.notes[2].find("tt=5n not used"), std::string::npos) << c.notes[2];
}

TEST(NetlistReader, NotesWhatItAcceptsButDoesNotUse) {
    const Circuit c = read_snippet(".options reltol=1e-4\nV1 x 0 DC 1 AC 1\nRx x 0 1 tc1=0.004\n.print tran v(x)");
    const std::vector<std::string> expected = {
        "stage.cir:6: .options not used by the circuit engine (it has no tolerances: its steps end at the circuit's "
        "events)",
        "stage.cir:7: V1: ac not used: the bench runs a transient only",
        "stage.cir:8: Rx: tc1=0.004 not used: the circuit engine takes elements at 27 degC, their nominal value",
        "stage.cir:9: .print not used: the bench records its own traces and figures",
    };
    std::vector<std::string> notes;
    for (const std::string& n : c.notes) notes.push_back(without_folder(n, folder_of(c)));
    EXPECT_EQ(notes, expected);
}

// Flattening names each element and each internal node by its instance path joined with dots.
// Ports map to the instance's nodes, and "0" stays global, so x2's capacitor ends on "0". The
// include inside lib/parts.cir is found beside that file, not beside top.cir.
TEST(NetlistReader, FlattensSubcircuitsWithParametersAndReadsIncludesRelativeToTheirFile) {
    const fs::path dir = folder();
    // The top file includes lib/parts.cir, which includes its neighbour snubber.cir.
    write(dir / "lib" / "parts.cir",
          "* parts\n"
          ".include snubber.cir\n"
          ".subckt leg in out params: r=1 c=1n\n"
          "Rleg in mid {r}\n"
          "Xsn mid out snub rs={2*r}\n"
          "Vm out sense 0\n"
          "Fmirror sense 0 vm 1\n"
          ".ends leg\n");
    write(dir / "lib" / "snubber.cir",
          ".subckt snub a b rs=10 cs=1n\n"
          "Rs a m {rs}\n"
          "Cs m b {cs}\n"
          ".ends\n");
    write(dir / "top.cir",
          kHead + ".include lib/parts.cir\n.param rtop=3\nX1 pv bus leg r={rtop}\nX2 pv 0 leg\nRb bus 0 1\n");
    const Circuit c = read(dir / "top.cir");
    // X1: r=3 from the instance, the snubber's rs = 2 r = 6; X2: r=1 by default, rs = 2.
    const struct {
        const char* name;
        ElementKind kind;
        std::vector<std::string> nodes;
        double value;
    } expected[] = {
        {"x1.rleg", ElementKind::resistor, {"pv", "x1.mid"}, 3.0},
        {"x1.xsn.rs", ElementKind::resistor, {"x1.mid", "x1.xsn.m"}, 6.0},
        {"x1.xsn.cs", ElementKind::capacitor, {"x1.xsn.m", "bus"}, 1e-9},
        {"x1.vm", ElementKind::voltage_source, {"bus", "x1.sense"}, 0.0},
        {"x2.rleg", ElementKind::resistor, {"pv", "x2.mid"}, 1.0},
        {"x2.xsn.rs", ElementKind::resistor, {"x2.mid", "x2.xsn.m"}, 2.0},
        {"x2.xsn.cs", ElementKind::capacitor, {"x2.xsn.m", "0"}, 1e-9},
    };
    for (const auto& x : expected) {
        const Element& e = named(c, x.name);
        EXPECT_EQ(e.kind, x.kind) << x.name;
        EXPECT_EQ(node_names(c, e), x.nodes) << x.name;
        // The voltage source's value is not compared, only its kind and nodes.
        if (x.kind != ElementKind::voltage_source) {
            EXPECT_DOUBLE_EQ(e.value, x.value) << x.name;
        }
    }
    EXPECT_EQ(named(c, "x1.fmirror").controlling, "x1.vm");
    EXPECT_EQ(named(c, "x1.xsn.rs").where.file, (dir / "lib" / "snubber.cir").string());
    EXPECT_EQ(named(c, "x1.xsn.rs").where.line, 2);
    // kHead's three elements, five for each of the two leg instances (rleg, the snubber's rs and
    // cs, vm, fmirror), and Rb: 14 in all.
    EXPECT_EQ(c.elements.size(), 3u + 2u * 5u + 1u);
    EXPECT_EQ(c.title, "stage under test");
    // The mapping comes from kHead's "* mppt_bench:" line: v names a node, while i and duty name
    // sources.
    EXPECT_EQ(c.node_names.at(static_cast<std::size_t>(c.mapping.v_node)), "pv");
    EXPECT_EQ(c.mapping.i_source, "vsense");
    EXPECT_EQ(c.mapping.duty_source, "vduty");

    // A .lib section, and the mapping's options over the file's mapping line.
    write(dir / "models.lib", ".lib fast\n.model dx d(is=1e-12)\n.endl\n.lib slow\n.model dx d(is=1e-9)\n.endl\n");
    write(dir / "lib_top.cir", kHead + ".lib models.lib slow\nD1 pv 0 dx\nVsense2 a2 0 0\nR2 a2 0 1\n");
    ReaderSettings s{{}, kStep, kStop};
    // The override, given in upper case, replaces the file's i=vsense and is stored in lower case;
    // max_step_s is also taken from the overrides.
    s.overrides.i_source = "VSENSE2";
    s.overrides.max_step_s = 0.5e-6;
    const Circuit lib = read_circuit(dir / "lib_top.cir", s);
    EXPECT_DOUBLE_EQ(named(lib, "d1").diode_model.is_a, 1e-9);
    EXPECT_EQ(lib.mapping.i_source, "vsense2");
    EXPECT_DOUBLE_EQ(lib.mapping.max_step_s, 0.5e-6);
}

TEST(NetlistReader, ReadsTheShippedBuckCharger) {
    const Circuit c = read(fs::path(MPPT_NETLISTS_DIR) / "buck_charger.cir");
    EXPECT_EQ(c.title, "Buck charge controller: the bench's array charging a 12 V lead-acid battery");
    EXPECT_EQ(c.elements.size(), 13u);
    EXPECT_EQ(named(c, "xpv").kind, ElementKind::pv_array);
    EXPECT_DOUBLE_EQ(named(c, "cin").value, 100e-6);
    EXPECT_DOUBLE_EQ(named(c, "vbat").waveform.parameters.at(0), 12.8);
    const Element& saw = named(c, "vsaw");
    const double expected_saw[] = {-1e-3, 1, 0, 49.8e-6, 0.1e-6, kStop, 50e-6};
    ASSERT_EQ(saw.waveform.parameters.size(), 7u);
    for (std::size_t k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(saw.waveform.parameters[k], expected_saw[k]) << k;
    EXPECT_DOUBLE_EQ(named(c, "s1").switch_model.ron_ohm, 5e-3);
    EXPECT_EQ(node_names(c, named(c, "s1")), (std::vector<std::string>{"pv", "sw", "dutyf", "saw"}));
    EXPECT_DOUBLE_EQ(named(c, "d1").diode_model.n, 0.05);
    EXPECT_DOUBLE_EQ(c.mapping.max_step_s, 0.5e-6);
    ASSERT_EQ(c.notes.size(), 1u);
    EXPECT_EQ(without_folder(c.notes[0], MPPT_NETLISTS_DIR).rfind("buck_charger.cir:26: .options not used", 0), 0u)
        << c.notes[0];
}

// Each file must read without error and hold the given counts of elements, switches and diodes and
// exactly one array, with v mapped to the node pv.
TEST(NetlistReader, ReadsEveryShippedNetlist) {
    // The shipped ones and the tests' converters for the agreement between the engines.
    const struct {
        const char* folder;
        const char* file;
        std::size_t elements, switches, diodes;
    } cases[] = {{MPPT_NETLISTS_DIR, "boost.cir", 12, 1, 1},
                 {MPPT_NETLISTS_DIR, "buck_charger.cir", 13, 1, 1},
                 {MPPT_NETLISTS_DIR, "interleaved_boost.cir", 17, 2, 2},
                 {MPPT_TEST_NETLISTS_DIR, "snubbered_boost.cir", 14, 1, 1},
                 {MPPT_TEST_NETLISTS_DIR, "inverting_buck_boost.cir", 12, 1, 1},
                 {MPPT_TEST_NETLISTS_DIR, "boost_50khz_36v.cir", 12, 1, 1}};
    for (const auto& c : cases) {
        const Circuit circuit = read(fs::path(c.folder) / c.file);
        EXPECT_EQ(circuit.elements.size(), c.elements) << c.file;
        // Counts the circuit's elements of one kind.
        const auto count = [&](ElementKind kind) {
            return static_cast<std::size_t>(std::count_if(circuit.elements.begin(), circuit.elements.end(),
                                                          [&](const Element& e) { return e.kind == kind; }));
        };
        EXPECT_EQ(count(ElementKind::vswitch), c.switches) << c.file;
        EXPECT_EQ(count(ElementKind::diode), c.diodes) << c.file;
        EXPECT_EQ(count(ElementKind::pv_array), 1u) << c.file;
        EXPECT_EQ(circuit.node_names.at(static_cast<std::size_t>(circuit.mapping.v_node)), "pv") << c.file;
    }
}

TEST(NetlistReader, ReadsTheFiftyKilohertzBoostsParameters) {
    const Circuit c = read(fs::path(MPPT_TEST_NETLISTS_DIR) / "boost_50khz_36v.cir");
    EXPECT_DOUBLE_EQ(named(c, "l1").value, 220e-6);
    const std::vector<double>& saw = named(c, "vsaw").waveform.parameters;
    EXPECT_DOUBLE_EQ(saw.at(3), 19.8e-6);  // {period - 0.2u}, period = 1/50k
    EXPECT_DOUBLE_EQ(saw.at(6), 20e-6);
}

TEST(NetlistReader, RefusesWhatItCannotRunSayingWhereAndWhatToDo) {
    const std::string ngspice = "run this netlist with --netlist-engine ngspice";
    const struct {
        const char* snippet;
        const char* starts;  // the message's start
        const char* then;    // and what it must say after it
    } cases[] = {
        {"B1 x 0 v={v(pv)*2}", "stage.cir:6: B1: a behavioural source (B)", "ngspice"},
        {"M1 d g 0 0 nmos", "stage.cir:6: M1: a MOSFET (M)", "ngspice"},
        {"Q1 c b 0 npn", "stage.cir:6: Q1: a bipolar transistor (Q)", "ngspice"},
        {"J1 d g 0 jx", "stage.cir:6: J1: a JFET (J)", "ngspice"},
        {"A1 x y dac", "stage.cir:6: A1: an XSPICE code model instance (A)", "ngspice"},
        {"E1 x 0 poly(1) pv 0 0 1", "stage.cir:6: E1: a non-linear or behavioural controlled source (poly)", "ngspice"},
        {"G1 x 0 value={v(pv)}", "stage.cir:6: G1: a non-linear or behavioural controlled source (value)", "ngspice"},
        {"V1 x 0 EXP(0 1 0 1u)", "stage.cir:6: V1: the exp source is not one", "ngspice"},
        {"V1 x 0 PWL(0 0 1u 1) r=0", "stage.cir:6: V1: PWL's r= (a repeating waveform) is not one", "ngspice"},
        {"D1 pv 0 dx\n.model dx d(is=1e-14 ikf=1)", "stage.cir:6: D1: its model 'dx' (stage.cir:7) has ikf=1",
         "ngspice"},
        {"D1 pv 0 dx\n.model dx d(tnom=50)", "stage.cir:6: D1: its model 'dx'", "27 degC"},
        {"D1 pv 0 nmod\n.model nmod nmos(level=1)", "stage.cir:6: D1: its model 'nmod'", "not d"},
        {".control\nrun\n.endc", "stage.cir:6: .control: the bench writes the analysis itself", "leave this line out"},
        {".tran 1u 1m", "stage.cir:6: .tran: the bench writes the analysis itself", "leave this line out"},
        {".temp 50", "stage.cir:6: .temp: the circuit engine takes its diodes at 27 degC", "ngspice"},
        {".func f(x) {2*x}\nR1 pv 0 {f(1, 2)}", "stage.cir:7: f (stage.cir:6) takes 1 argument, not 2", ""},
        {".func f(x) {f(x)}\nR1 pv 0 {f(1)}", "stage.cir:7: f (stage.cir:6) calls itself without end", ""},
        {".ic v(pv)=10", "stage.cir:6: .ic: give initial conditions as ic=", "capacitors"},
        {".foo bar", "stage.cir:6: .foo: not a card the circuit engine knows", "ngspice"},
        {"R1 pv 0 {undefined*2}", "stage.cir:6: 'undefined*2': unknown parameter 'undefined'", ""},
        {"R1 pv 0 0", "stage.cir:6: R1: a resistance of 0 ohm", "0 V source"},
        {"R1 pv 0 1 2", "stage.cir:6: R1: a model name or further values", "ngspice"},
        {"C1 pv 0", "stage.cir:6: C1: no value", "FARADS"},
        {"R1 pv 0 1\nr1 pv 0 2", "stage.cir:7: r1 is already an element (stage.cir:6)", "a name of its own"},
        {"S1 pv 0 duty 0 nomodel", "stage.cir:6: S1: no .model named 'nomodel'", "sw("},
        {"S1 pv 0 duty 0 m\n.model m sw(vt=1 vh=-1)", "stage.cir:6: S1: its model 'm' has a negative vh", "ngspice"},
        {"F1 x 0 nosuch 2\nRx x 0 1", "stage.cir:6: F1: write NAME OUT+ OUT- VSOURCE GAIN", "voltage source"},
        {"F1 x 0 vnone 2\nRx x 0 1", "stage.cir:6: f1: its controlling source 'vnone'", "not a voltage source"},
        {"L1 pv 0 1m\nL2 x 0 1m\nK1 L1 L2 1.5", "stage.cir:8: K1: the coupling coefficient", "not 1.5"},
        {"K1 L1 L9 0.9\nL1 pv 0 1m", "stage.cir:6: k1: 'l9' is not an inductor", ""},
        {"Xs pv 0 nosuch", "stage.cir:6: xs: no subcircuit named 'nosuch'", ".subckt nosuch"},
        {".subckt loop a\nXin a loop\n.ends\nXl pv loop", "stage.cir:7: xin: subcircuit loop contains itself",
         "never end"},
        {".subckt two a b\nR1 a b 1\n.ends\nXt pv two", "stage.cir:9: xt: 1 nodes, but subcircuit two", "2 ports"},
        {".subckt p a r=1\nR1 a 0 {r}\n.ends\nXp pv p q=2", "stage.cir:9: xp: subcircuit p has no parameter 'q'", ""},
        {".subckt open a\nR1 a 0 1", "stage.cir:6: .subckt open has no .ends", ""},
        {".subckt mppt_array a b\n.ends", "stage.cir:6: .subckt mppt_array: the name is the bench's array's", ""},
        {"Xpv2 b 0 mppt_array\nRb b 0 1", "stage.cir:6: xpv2: a second array (the first is xpv", "one array"},
        {"V2 x 0 external\nRx x 0 1", "stage.cir:6: v2 is external, but the bench sets only the duty source", ""},
        {".include missing.cir", "stage.cir:6: .include ", "missing.cir: cannot be read"},
        {"R1 pv 0 1\n.end\nR2 pv 0 2", "stage.cir:8: text after .end (line 7)", "remove it"},
        {"R1 pv 0 {1+2", "stage.cir:6: an expression opened with { is not closed", ""},
    };
    for (const auto& c : cases) {
        const std::string message = refusal(c.snippet);
        // A message that does not start with `starts`, including "(accepted)", fails here.
        EXPECT_EQ(message.rfind(c.starts, 0), 0u) << c.snippet << "\n  said: " << message;
        EXPECT_NE(message.find(c.then, std::string(c.starts).size()), std::string::npos)
            << c.snippet << "\n  said: " << message;
        const bool beyond_engine = std::string(c.then) == "ngspice";
        if (beyond_engine) {
            EXPECT_NE(message.find(ngspice), std::string::npos) << message;
        }
    }
}

TEST(NetlistReader, RefusesAMappingThatNamesNothing) {
    const fs::path file = folder() / "stage.cir";
    write(file, kHead + "Rx x 0 1\n");
    const struct {
        MappingNames overrides;
        const char* message;
    } cases[] = {
        {{"nowhere", "", "", 0.0, 0}, "stage.cir:2: v=nowhere names no node of the netlist"},
        {{"", "vnone", "", 0.0, 0}, "stage.cir:2: i=vnone names no source of the netlist"},
        {{"", "rx", "", 0.0, 0}, "stage.cir:6: i=rx must be a voltage source"},
        {{"", "", "vsense", 0.0, 0},
         "stage.cir:4: the duty source must be a voltage source written 'vsense NODE+ "
         "NODE- EXTERNAL'"},
        {{"0", "", "", 0.0, 0}, "stage.cir:2: v=0 is the ground"},
    };
    for (const auto& c : cases) {
        try {
            read_circuit(file, {c.overrides, kStep, kStop});
            // Reached only when the read does not throw; the loop then goes on to the next case.
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const NetlistError& e) {
            EXPECT_EQ(without_folder(e.what(), file.parent_path()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    // Without a mapping line and without options: what is missing.
    write(file, "title\nXpv a 0 mppt_array\nVsense a pv 0\nVduty duty 0 external\n");
    try {
        read(file);
        ADD_FAILURE() << "a netlist without a mapping was accepted";
    } catch (const NetlistError& e) {
        EXPECT_NE(std::string(e.what()).find("the mapping names no v, i, duty"), std::string::npos) << e.what();
    }
}

TEST(NetlistReader, RefusesAnIncludeCycleNamingTheLine) {
    const fs::path dir = folder();
    // a.cir includes sub/b.cir, which includes ../a.cir. Resolved from sub/, that is a.cir again,
    // which is still being read.
    write(dir / "a.cir", kHead + "Ra pv 0 1\n.include sub/b.cir\n");
    write(dir / "sub" / "b.cir", "Rb pv 0 1\n.include ../a.cir\n");
    try {
        read(dir / "a.cir");
        ADD_FAILURE() << "an include cycle was accepted";
    } catch (const NetlistError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind((dir / "sub" / "b.cir").string() + ":2: .include ", 0), 0u) << message;
        EXPECT_NE(message.find("is already being read"), std::string::npos) << message;
    }
}

}  // namespace

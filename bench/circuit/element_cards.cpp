/*
 * Turns one element card into an Element. element_of builds an ElementReader over the card, its
 * tokens (the element's name first) and the scope, and read dispatches on the name's first letter
 * to one parser per element family. Each parser fills the shared member e_, most of them through
 * nodes_then_arguments, which maps the leading tokens to nodes through the scope and splits the
 * rest into positional tokens and KEY=VALUE pairs. Values are evaluated through the scope by
 * value, and models are found by model_named. Malformed text ends in fail, valid SPICE the engine
 * cannot simulate ends in beyond, and options that are ignored only produce a note to the scope.
 */
#include "circuit/element_cards.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

#include "circuit/netlist_error.hpp"

namespace mppt::circuit {

namespace {

// An element card's tokens after the name: the positional ones (nodes,
// values, keywords) and the KEY=VALUE pairs, in order.
struct Arguments {
    // Tokens not followed by '=', in card order.
    std::vector<std::string> positional;
    // Pairs of (key, value token); neither side is evaluated here, only when a parser reads the
    // pair.
    std::vector<std::pair<std::string, std::string>> pairs;
};

// The card as its author wrote the element's name, for messages.
std::string written_name(const Card& card) {
    // Taken from the raw card text rather than the tokens, so messages keep the author's spelling;
    // the name runs from the first non-blank to the next blank.
    const std::size_t first = card.text.find_first_not_of(" \t");
    return card.text.substr(first, card.text.find_first_of(" \t", first) - first);
}

// Holds the card being read and the Element under construction; element_of makes one reader per
// card and calls read once on it.
class ElementReader {
public:
    ElementReader(const Card& card, const std::vector<std::string>& tokens, ElementScope& scope)
        : card_(card), tokens_(tokens), scope_(scope), name_(written_name(card)) {}

    // The name and place are set before dispatch, so each parser adds only the kind, nodes and
    // values. The cases test lower-case letters only, and the first character alone decides, so
    // 'r1' and 'rload' both go to passive.
    Element read() {
        e_.name = scope_.flat_name(tokens_[0]);
        e_.where = card_.where;
        switch (tokens_[0][0]) {
            case 'r':
                passive(ElementKind::resistor, "r");
                break;
            case 'c':
                passive(ElementKind::capacitor, "c");
                break;
            case 'l':
                passive(ElementKind::inductor, "l");
                break;
            case 'k':
                coupling();
                break;
            case 'v':
            case 'i':
                source();
                break;
            case 'e':
            case 'g':
                voltage_controlled();
                break;
            case 'f':
            case 'h':
                current_controlled();
                break;
            case 's':
                vswitch();
                break;
            case 'd':
                diode();
                break;
            default:
                refuse_kind();
        }
        // Moved rather than copied, since the reader is discarded right after this call.
        return std::move(e_);
    }

private:
    // Every message starts with at(card_.where) and the written name, so an error points at the
    // card.
    [[noreturn]] void fail(const std::string& what) const { throw NetlistError(at(card_.where) + name_ + ": " + what); }
    // Used for valid SPICE that the engine does not simulate, as against fail for malformed text;
    // the message gets kUseNgspice appended.
    [[noreturn]] void beyond(const std::string& what) const { fail(what + kUseNgspice); }

    // Not fatal: the option is ignored and the scope receives a remark carrying the card's place
    // and name.
    void note(const std::string& what) { scope_.note(card_.where, name_ + ": " + what); }

    // Punctuation tokens would otherwise reach scope_.value. For example 'r1 a b =' leaves '=' as
    // the only positional token, and the message here names it.
    double value(const std::string& token) const {
        if (token == "(" || token == ")" || token == "=") fail("a value is missing where '" + token + "' stands");
        return scope_.value(token, card_.where);
    }

    // A known letter names its device in the message, and any other letter gets 'an element of an
    // unknown kind'; both paths go through beyond, so this always throws.
    [[noreturn]] void refuse_kind() const {
        static const std::map<char, const char*> kinds = {
            {'b', "a behavioural source (B)"},
            {'m', "a MOSFET (M)"},
            {'q', "a bipolar transistor (Q)"},
            {'j', "a JFET (J)"},
            {'z', "a MESFET (Z)"},
            {'a', "an XSPICE code model instance (A)"},
            {'w', "a current-controlled switch (W)"},
            {'t', "a transmission line (T)"},
            {'o', "a lossy transmission line (O)"},
            {'u', "a distributed RC line (U)"},
            {'y', "a transmission line (Y)"},
            {'p', "a coupled transmission line (P)"},
            {'n', "a compact device model (N)"},
        };
        const auto k = kinds.find(tokens_[0][0]);
        beyond(std::string(k != kinds.end() ? k->second : "an element of an unknown kind") +
               " is not an element the circuit engine simulates (it takes R, L, C, K, V, I, linear E, F, G, H, S, "
               "D and X)");
    }

    // The first `n` tokens after the name as nodes; the rest as arguments.
    Arguments nodes_then_arguments(std::size_t n, const char* form) {
        // n + 1 because tokens_[0] is the name; with n = 2, at least 3 tokens are needed.
        if (tokens_.size() < n + 1) fail(std::string("too few nodes; write ") + form);
        for (std::size_t k = 1; k <= n; ++k) {
            // Punctuation or a braced expression where a node is expected is reported here instead
            // of being turned into a node.
            if (tokens_[k] == "(" || tokens_[k] == ")" || tokens_[k] == "=" || tokens_[k][0] == '{') {
                fail(std::string("'") + tokens_[k] + "' is not a node name; write " + form);
            }
            // Nodes are appended in card order, so e_.nodes[0] is the first node after the name.
            e_.nodes.push_back(scope_.node(tokens_[k]));
        }
        Arguments a;
        for (std::size_t k = n + 1; k < tokens_.size(); ++k) {
            // A token followed by '=' starts a pair. For example the tokens 'ic', '=', '2' give
            // the pair (ic, 2), and k moves past the value.
            if (k + 1 < tokens_.size() && tokens_[k + 1] == "=") {
                // A 'key =' at the end of the card has no value token after it.
                if (k + 2 >= tokens_.size()) fail("'" + tokens_[k] + "=' without a value");
                a.pairs.emplace_back(tokens_[k], tokens_[k + 2]);
                k += 2;
            } else {
                a.positional.push_back(tokens_[k]);
            }
        }
        return a;
    }

    // R, C, L: `X a b value [key=value ...]` (or the value as r=, c=, l=).
    void passive(ElementKind kind, const std::string& letter) {
        // The form is used only in messages.
        const char* form = kind == ElementKind::resistor    ? "NAME NODE NODE OHMS"
                           : kind == ElementKind::capacitor ? "NAME NODE NODE FARADS [ic=VOLTS]"
                                                            : "NAME NODE NODE HENRIES [ic=AMPS]";
        e_.kind = kind;
        const Arguments a = nodes_then_arguments(2, form);
        std::optional<double> v;
        // One positional token is the value; with none, v stays empty so that r=, c= or l= can
        // supply it.
        if (a.positional.size() == 1) v = value(a.positional[0]);
        if (a.positional.size() > 1) {
            beyond("a model name or further values after the value ('" + a.positional[1] +
                   "'): semiconductor resistors and capacitors, and non-linear elements, are beyond the circuit "
                   "engine");
        }
        double multiplier = 1.0;
        for (const auto& [key, text] : a.pairs) {
            // The letter key sets the value only while none is set. ic= is taken only for C and L,
            // so a resistor's ic= falls through to the final branch and goes beyond.
            if (key == letter && !v) v = value(text);
            else if (key == "m") multiplier = value(text);
            else if (key == "ic" && kind != ElementKind::resistor) {
                e_.has_initial_condition = true;
                e_.initial_condition = value(text);
            } else if (key == "tc1" || key == "tc2" || key == "tc" || key == "tnom") {
                note(key + "=" + text +
                     " not used: the circuit engine takes elements at 27 degC, their nominal "
                     "value");
            } else if (key == "ac" || key == "noisy") {
                note(key + "=" + text + " not used: the bench runs a transient only");
            } else {
                beyond("option " + key + "= is not one the circuit engine honours");
            }
        }
        if (!v) fail(std::string("no value; write ") + form);
        // Written as !(m > 0) so that a NaN multiplier fails as well.
        if (!(multiplier > 0.0)) fail("m=" + std::to_string(multiplier) + " must be a positive multiplier");
        // m counts parallel copies: capacitance adds, while resistance and inductance divide. For
        // example 10 ohm with m=2 gives 5 ohm, and 1u farad with m=2 gives 2u.
        e_.value = kind == ElementKind::capacitor ? *v * multiplier : *v / multiplier;
        // A resistance is refused only at exactly zero, so a negative one passes; capacitors and
        // inductors must be strictly positive.
        if (kind == ElementKind::resistor && e_.value == 0.0) {
            fail("a resistance of 0 ohm; use a 0 V source for a short");
        }
        if (kind != ElementKind::resistor && !(e_.value > 0.0)) {
            fail("its value must be positive, not " + std::to_string(e_.value));
        }
    }

    // K: `K L1 L2 coefficient`.
    void coupling() {
        // Exactly four tokens are required. The inductors are recognised by their letter l only;
        // they are flattened in this scope but not checked to exist here.
        e_.kind = ElementKind::coupling;
        if (tokens_.size() != 4 || tokens_[1][0] != 'l' || tokens_[2][0] != 'l') {
            fail("write K NAME L1 L2 COEFFICIENT (two inductors and the coupling coefficient)");
        }
        // The controlling and second fields are reused here to hold the two inductor names.
        e_.controlling = scope_.flat_name(tokens_[1]);
        e_.second = scope_.flat_name(tokens_[2]);
        if (e_.controlling == e_.second) fail("couples " + tokens_[1] + " with itself");
        e_.value = value(tokens_[3]);
        // !(|k| <= 1) also rejects NaN. For example 1 and -0.5 pass, while 1.01 and 0 fail.
        if (!(std::fabs(e_.value) <= 1.0) || e_.value == 0.0) {
            fail("the coupling coefficient must be in [-1, 1] and not 0, not " + tokens_[3]);
        }
    }

    // The values of a waveform's parameters: in parentheses after the
    // keyword at tokens_[k] (or without them, up to the next keyword).
    std::vector<double> waveform_values(std::size_t& k, const std::string& keyword) {
        // k comes in at the keyword and leaves just past what was consumed: past ')' when the
        // values are parenthesised, otherwise at the first token that is not taken.
        std::vector<double> out;
        ++k;
        const bool parenthesised = k < tokens_.size() && tokens_[k] == "(";
        if (parenthesised) ++k;
        for (; k < tokens_.size(); ++k) {
            if (parenthesised && tokens_[k] == ")") {
                ++k;
                return out;
            }
            // A token followed by '=' begins an option such as td=, so the list ends there. Inside
            // parentheses, this break leads to the missing-')' failure below.
            if (k + 1 < tokens_.size() && tokens_[k + 1] == "=") break;
            // Without parentheses, the values end at the first word that does not start like a
            // number. For example 'sin 0 1 1k external' stops at 'external'.
            if (!parenthesised && !looks_like_value(tokens_[k])) break;
            out.push_back(value(tokens_[k]));
        }
        if (parenthesised) fail(keyword + "(... has no closing ')'");
        return out;
    }

    // Judged from the first character only: '{' for a braced expression, a sign, a dot or a digit.
    // A parameter's name does not look like a value to this test.
    static bool looks_like_value(const std::string& t) {
        return t[0] == '{' || t[0] == '-' || t[0] == '+' || t[0] == '.' ||
               std::isdigit(static_cast<unsigned char>(t[0]));
    }

    // What SPICE takes from the analysis for a parameter left out or 0.
    double from_run(double given, double run_value, const std::string& what) const {
        // SPICE treats 0 as 'not given', so only a zero is replaced by the run's value.
        if (given != 0.0) return given;
        // A run value of 0 or NaN means the analysis has nothing to offer, so the card must give
        // the parameter.
        if (!(run_value > 0.0)) {
            fail(what + " is left out or 0, which SPICE takes from the analysis; give it in the netlist");
        }
        return run_value;
    }

    void pulse(std::vector<double> p) {
        const ReaderSettings& s = scope_.settings();
        // The order is V1 V2 TD TR TF PW PER; missing trailing values are padded with 0 and then
        // defaulted below.
        if (p.size() < 2 || p.size() > 7) {
            fail("PULSE takes 2 to 7 values (V1 V2 TD TR TF PW PER), not " + std::to_string(p.size()));
        }
        p.resize(7, 0.0);
        // Rise and fall default to the run's step, width and period to its stop time. For example
        // PULSE(0 1) with a step of 1u and a stop of 1m gets TR = TF = 1u and PW = PER = 1m.
        p[3] = from_run(p[3], s.step_s, "PULSE's rise time");
        p[4] = from_run(p[4], s.step_s, "PULSE's fall time");
        p[5] = from_run(p[5], s.stop_s, "PULSE's width");
        p[6] = from_run(p[6], s.stop_s, "PULSE's period");
        // TD is checked but never defaulted, since a delay of 0 is meaningful.
        if (p[3] < 0.0 || p[4] < 0.0 || p[5] < 0.0 || p[6] < 0.0 || p[2] < 0.0) {
            fail("PULSE's times must not be negative");
        }
        e_.waveform = {Waveform::Kind::pulse, std::move(p)};
    }

    void sine(std::vector<double> p) {
        if (p.size() < 2 || p.size() > 6) {
            fail("SIN takes 2 to 6 values (VO VA FREQ TD THETA PHASE), not " + std::to_string(p.size()));
        }
        p.resize(6, 0.0);
        // A FREQ of 0 becomes 1/stop, one period over the whole run; a stop of 10 ms gives 100 Hz.
        // Passing 0 makes from_run take the run value, and it fails when the stop is unset.
        if (p[2] == 0.0) p[2] = 1.0 / from_run(0.0, scope_.settings().stop_s, "SIN's frequency");
        e_.waveform = {Waveform::Kind::sin, std::move(p)};
    }

    // PWL(T1 V1 T2 V2 ...) [td=DELAY]: the delay goes into the times.
    void pwl(std::vector<double> p, std::size_t& k) {
        // p alternates time and value, so an odd count, or fewer than one pair, is malformed.
        if (p.size() < 2 || p.size() % 2 != 0) {
            fail("PWL takes pairs of TIME VALUE, not " + std::to_string(p.size()) + " values");
        }
        for (std::size_t j = 2; j < p.size(); j += 2) {
            // The times must increase strictly, and !(>) catches NaN too. The pair number is
            // 1-based, so j = 2 reports pair 2.
            if (!(p[j] > p[j - 2])) fail("PWL's times must increase (pair " + std::to_string(j / 2 + 1) + ")");
        }
        double delay = 0.0;
        // Reads KEY=VALUE triples after the closing ')' and leaves k at the first token not taken,
        // so the loop in source carries on from there.
        for (; k + 2 < tokens_.size() && tokens_[k + 1] == "="; k += 3) {
            if (tokens_[k] == "td") {
                delay = value(tokens_[k + 2]);
            } else if (tokens_[k] == "r") {
                beyond(
                    "PWL's r= (a repeating waveform) is not one the circuit engine simulates; write a periodic "
                    "carrier as PULSE");
            } else {
                break;
            }
        }
        // The delay shifts every time (the even indices). For example (0 0 1m 5) with td=2m
        // becomes (2m 0 3m 5).
        for (std::size_t j = 0; j < p.size(); j += 2) p[j] += delay;
        e_.waveform = {Waveform::Kind::pwl, std::move(p)};
    }

    // V, I: `V n+ n- [[dc] value] [ac ...] [pulse(...)|sin(...)|pwl(...)] [external]`.
    void source() {
        const bool voltage = tokens_[0][0] == 'v';
        e_.kind = voltage ? ElementKind::voltage_source : ElementKind::current_source;
        if (tokens_.size() < 3) fail("too few nodes; write NAME NODE+ NODE- [DC VALUE | PULSE(...) | ...]");
        for (std::size_t k = 1; k <= 2; ++k) {
            if (tokens_[k] == "(" || tokens_[k] == "=" || tokens_[k][0] == '{')
                fail("'" + tokens_[k] + "' is not a node name");
            e_.nodes.push_back(scope_.node(tokens_[k]));
        }
        std::optional<double> dc;
        bool has_waveform = false, external = false;
        // Each branch advances k itself, since an item takes one, two or a variable number of
        // tokens.
        for (std::size_t k = 3; k < tokens_.size();) {
            const std::string& t = tokens_[k];
            if (t == "dc") {
                if (k + 1 >= tokens_.size()) fail("DC without its value");
                dc = value(tokens_[k + 1]);
                k += 2;
            } else if (t == "ac" || t == "distof1" || t == "distof2") {
                // Takes at most two following value-like tokens, such as a magnitude and phase.
                // For example 'ac 1 0' consumes three tokens.
                std::size_t end = k + 1;
                while (end < tokens_.size() && end < k + 3 && looks_like_value(tokens_[end])) ++end;
                note(t + " not used: the bench runs a transient only");
                k = end;
            } else if (t == "external") {
                external = true;
                ++k;
            } else if (t == "pulse" || t == "sin" || t == "sine" || t == "pwl") {
                if (has_waveform) fail("a second waveform ('" + t + "')");
                has_waveform = true;
                // waveform_values leaves k past the values, and pwl may move it further over td=.
                std::vector<double> p = waveform_values(k, t);
                if (t == "pulse") pulse(std::move(p));
                else if (t == "pwl") pwl(std::move(p), k);
                else sine(std::move(p));
            } else if (t == "exp" || t == "sffm" || t == "am" || t == "trnoise" || t == "trrandom" || t == "poly" ||
                       t == "value" || t == "table" || t == "cur" || t == "vol") {
                beyond("the " + t +
                       " source is not one the circuit engine simulates (it takes DC, PULSE, SIN, PWL "
                       "and external)");
            } else if (!dc && looks_like_value(t)) {
                dc = value(t);
                ++k;
            } else if (!dc && k == 3 && (k + 1 >= tokens_.size() || tokens_[k + 1] != "=")) {
                dc = value(t);  // a parameter's name as the value
                ++k;
            } else {
                fail("'" + t + "' is not a source's value, waveform or option");
            }
        }
        // In the result, external excludes a waveform, a waveform (already stored by pulse, sine
        // or pwl) replaces DC, and with neither the source holds its DC value, or 0 when none was
        // written.
        if (external) {
            if (has_waveform) fail("both external and a waveform; the bench sets an external source's value");
            if (dc) note("DC value not used: the bench sets the external source's value");
            e_.waveform = {Waveform::Kind::external, {}};
        } else if (has_waveform) {
            if (dc)
                note(
                    "DC value not used: the waveform gives the value from t = 0 (the run starts from initial "
                    "conditions)");
        } else {
            e_.waveform = {Waveform::Kind::dc, {dc.value_or(0.0)}};
        }
    }

    // Any listed word among the positional tokens, or any listed key among the pairs, goes beyond.
    void refuse_behavioural(const Arguments& a) const {
        for (const std::string& t : a.positional) {
            if (t == "poly" || t == "value" || t == "table" || t == "laplace" || t == "freq" || t == "cur" ||
                t == "vol" || t == "ch") {
                beyond("a non-linear or behavioural controlled source (" + t +
                       ") is beyond the circuit engine; it takes linear E, F, G and H");
            }
        }
        for (const auto& [key, text] : a.pairs) {
            if (key == "value" || key == "vol" || key == "cur" || key == "table") {
                beyond("a behavioural controlled source (" + key +
                       "=) is beyond the circuit engine; it takes "
                       "linear E, F, G and H");
            }
        }
    }

    // E, G: `E out+ out- ctrl+ ctrl- gain`.
    void voltage_controlled() {
        const bool e = tokens_[0][0] == 'e';
        e_.kind = e ? ElementKind::vcvs : ElementKind::vccs;
        Arguments probe;
        // Every token after the name is probed first, because a behavioural keyword may sit where
        // nodes_then_arguments expects nodes.
        for (std::size_t k = 1; k < tokens_.size(); ++k) probe.positional.push_back(tokens_[k]);
        refuse_behavioural(probe);
        const Arguments a =
            nodes_then_arguments(4, e ? "E NAME OUT+ OUT- CTRL+ CTRL- GAIN" : "G NAME OUT+ OUT- CTRL+ CTRL- SIEMENS");
        refuse_behavioural(a);
        // Exactly one value and no options. E and G share this code, so e_.value is a voltage gain
        // or a transconductance depending on the kind.
        if (a.positional.size() != 1 || !a.pairs.empty()) fail("write NAME OUT+ OUT- CTRL+ CTRL- GAIN (one value)");
        e_.value = value(a.positional[0]);
    }

    // F, H: `F out+ out- VCONTROL gain`.
    void current_controlled() {
        const bool f = tokens_[0][0] == 'f';
        e_.kind = f ? ElementKind::cccs : ElementKind::ccvs;
        Arguments probe;
        for (std::size_t k = 1; k < tokens_.size(); ++k) probe.positional.push_back(tokens_[k]);
        refuse_behavioural(probe);
        const Arguments a =
            nodes_then_arguments(2, f ? "F NAME OUT+ OUT- VSOURCE GAIN" : "H NAME OUT+ OUT- VSOURCE OHMS");
        // Two positional tokens are required, and the first must start with v: the controlling
        // current is read through a voltage source.
        if (a.positional.size() != 2 || !a.pairs.empty() || a.positional[0][0] != 'v') {
            fail("write NAME OUT+ OUT- VSOURCE GAIN: the controlling current is a voltage source's");
        }
        // The source's name is flattened in this scope, so inside a subcircuit it names the
        // instance's own source.
        e_.controlling = scope_.flat_name(a.positional[0]);
        e_.value = value(a.positional[1]);
    }

    // Fails when the model is missing, and goes beyond when it is of another type; the reference
    // returned is to the scope's ModelCard.
    const ModelCard& model_named(const std::string& name, const std::string& type, const char* example) const {
        const ModelCard* m = scope_.model(name);
        if (!m) fail("no .model named '" + name + "' (write .model " + name + " " + example + ")");
        if (m->type != type) {
            beyond("its model '" + name + "' (" + place(m->where) + ") is of type '" + m->type + "', not " + type);
        }
        return *m;
    }

    // S: `S a b ctrl+ ctrl- model [on|off]`, `.model NAME sw(vt vh ron roff)`.
    void vswitch() {
        e_.kind = ElementKind::vswitch;
        const Arguments a = nodes_then_arguments(4, "S NAME NODE NODE CTRL+ CTRL- MODEL [ON|OFF]");
        if (a.positional.empty() || a.positional.size() > 2 || !a.pairs.empty()) {
            fail("write S NAME NODE NODE CTRL+ CTRL- MODEL [ON|OFF]");
        }
        // An optional second word sets the initial state; without it, e_.initially_on keeps its
        // default.
        if (a.positional.size() == 2) {
            if (a.positional[1] != "on" && a.positional[1] != "off")
                fail("'" + a.positional[1] + "' is neither on nor off");
            e_.initially_on = a.positional[1] == "on";
        }
        const ModelCard& m = model_named(a.positional[0], "sw", "sw(vt=... vh=... ron=... roff=...)");
        SwitchModel& s = e_.switch_model;
        // Each parameter's value token is evaluated through this element's scope; an unknown key
        // goes beyond.
        for (const auto& [key, text] : m.parameters) {
            const double v = value(text);
            if (key == "vt") s.vt_v = v;
            else if (key == "vh") s.vh_v = v;
            else if (key == "ron") s.ron_ohm = v;
            else if (key == "roff") s.roff_ohm = v;
            else
                beyond("its model '" + m.name + "' has parameter " + key + "=, which the circuit engine does not know");
        }
        if (s.vh_v < 0.0) beyond("its model '" + m.name + "' has a negative vh (a different hysteresis law)");
        // After defaults and given values, 0 < ron < roff must hold; the !(>) form rejects NaN as
        // well.
        if (!(s.ron_ohm > 0.0) || !(s.roff_ohm > s.ron_ohm)) {
            fail("its model '" + m.name + "' needs 0 < ron < roff");
        }
    }

    // D: `D anode cathode model [area] [off] [m=] [ic=]`, `.model NAME d(is n rs bv ...)`.
    void diode() {
        e_.kind = ElementKind::diode;
        const Arguments a = nodes_then_arguments(2, "D NAME ANODE CATHODE MODEL [AREA]");
        if (a.positional.empty()) fail("no model; write D NAME ANODE CATHODE MODEL [AREA]");
        double area = 1.0, multiplier = 1.0;
        // After the model, 'off' may appear anywhere, but a value only in first place, as the
        // area. For example 'd1 a k dmod 2 off' gives an area of 2.
        for (std::size_t k = 1; k < a.positional.size(); ++k) {
            if (a.positional[k] == "off") note("off not used: the circuit engine finds each diode's state itself");
            else if (k == 1) area = value(a.positional[k]);
            else fail("'" + a.positional[k] + "' after the area");
        }
        for (const auto& [key, text] : a.pairs) {
            if (key == "area") area = value(text);
            else if (key == "m") multiplier = value(text);
            else if (key == "ic") note("ic= not used: the circuit engine finds each diode's state itself");
            else beyond("option " + key + "= is not one the circuit engine honours");
        }
        // Checked before the model lookup, so a bad area or m is reported even when the model is
        // also wrong.
        if (!(area > 0.0) || !(multiplier > 0.0)) fail("its area and m must be positive");
        const ModelCard& m = model_named(a.positional[0], "d", "d(is=... n=...)");
        DiodeModel& d = e_.diode_model;
        d.name = m.name;
        for (const auto& [key, text] : m.parameters) {
            const double v = value(text);
            // Prefixes every message about this parameter with the model's name, its place and the
            // parameter as written.
            const std::string said = "its model '" + m.name + "' (" + place(m.where) + ") has " + key + "=" + text;
            if (key == "is" || key == "js") d.is_a = v;
            else if (key == "n") d.n = v;
            else if (key == "rs") d.rs_ohm = v;
            else if (key == "level" && v == 1.0) {
            } else if (key == "tnom" || key == "tref") {
                if (v != 27.0) beyond(said + ": away from 27 degC the diode's law changes with temperature");
            } else if (key == "cjo" || key == "cj0" || key == "cj" || key == "vj" || key == "pb" || key == "m" ||
                       key == "mj" || key == "fc" || key == "tt") {
                note(said +
                     " not used: the circuit engine switches the diode without its charge (no junction "
                     "capacitance, no reverse recovery)");
            } else if (key == "eg" || key == "xti") {
                note(said + " not used: it matters only away from 27 degC");
            } else if (key == "bv") {
                // bv is kept in the model even though breakdown is not simulated.
                d.bv_v = v;
                note(said +
                     " not used: the circuit engine's diode does not break down (keep its reverse voltage "
                     "below " +
                     text + " V)");
            } else if (key == "ibv") {
                note(said + " not used: the circuit engine's diode does not break down");
            } else if (key == "kf" || key == "af") {
                note(said + " not used: no noise in the transient");
            } else {
                beyond(said +
                       ", which changes the diode's law and is not one the circuit engine honours (it fits is, "
                       "n and rs)");
            }
        }
        // is and n must be strictly positive, while rs and bv may be 0.
        if (!(d.is_a > 0.0) || !(d.n > 0.0) || d.rs_ohm < 0.0 || d.bv_v < 0.0) {
            fail("its model '" + m.name + "' needs is > 0, n > 0, rs >= 0 and bv >= 0");
        }
        // Area and m scale the junction like parallel copies: the saturation current multiplies
        // and the series resistance divides. For example is=1e-14 and rs=0.1 with area 2 and m 3
        // give is=6e-14 and rs of about 0.0167.
        d.is_a *= area * multiplier;
        d.rs_ohm /= area * multiplier;
    }

    // References to the caller's card, tokens and scope; the reader lives only within element_of.
    const Card& card_;
    const std::vector<std::string>& tokens_;
    ElementScope& scope_;
    // The name as written, used as the prefix of every message.
    std::string name_;
    // The element under construction, filled by the parsers and moved out by read.
    Element e_;
};

}  // namespace

// A fresh reader per card, so no state carries from one card to the next.
Element element_of(const Card& card, const std::vector<std::string>& tokens, ElementScope& scope) {
    return ElementReader(card, tokens, scope).read();
}

}  // namespace mppt::circuit

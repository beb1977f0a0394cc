/*
 * Turns a netlist file into one flat Circuit in three passes. read_cards gives the cards;
 * TreeBuilder groups them into a tree of Blocks (the top level and each subcircuit body, with its
 * parameters, models and functions), refusing cards the bench replaces and collecting notes and
 * .global names. Flattener then walks that tree from the top Scope, evaluating parameters and
 * expanding each X instance into elements and nodes whose names carry the instance's prefix,
 * finding definitions through the scopes they were written in. Last come the checks: references
 * between elements, one array, and the mapping, which needs the node ids the flattening made. The
 * notes are then sorted into line order.
 */
#include "circuit/netlist_reader.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

#include "circuit/element_cards.hpp"
#include "circuit/netlist_cards.hpp"
#include "circuit/netlist_error.hpp"
#include "circuit/spice_expression.hpp"
#include "circuit/spice_number.hpp"

namespace mppt::circuit {

namespace {

// An X card naming this places the bench's array as a pv_array element instead of expanding a
// subcircuit, so no .subckt may take the name.
constexpr const char* kArraySubcircuit = "mppt_array";

// tolower gets an unsigned char, because a negative char is not a valid argument to it.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A note and the line it is about, to be put in the order of the files' lines.
using Note = std::pair<SourceLine, std::string>;

// The line is kept so that an error found when the value is later evaluated can name the card it
// came from.
struct Assignment {
    SourceLine where;
    std::string name;
    std::string expression;  // a value token, or the text of a .param's expression
};

// A .func: NAME(ARGUMENTS) {BODY}.
struct UserFunction {
    SourceLine where;
    std::string name;
    std::vector<std::string> arguments;
    std::string body;
};

// Declared ahead because a Subcircuit owns its body through unique_ptr while a Block holds
// Subcircuits by value in a map.
struct Block;

struct Subcircuit {
    SourceLine where;
    std::string name;
    std::vector<std::string> ports;
    std::vector<Assignment> defaults;
    std::unique_ptr<Block> body;
};

// The top level or a subcircuit's body: its element cards, parameters,
// models and the subcircuits defined in it.
struct Block {
    // Element cards with their tokens, in card order; they are only checked as elements when
    // flattened.
    std::vector<std::pair<Card, std::vector<std::string>>> elements;
    std::vector<Assignment> parameters;
    // Keyed by name, so a second definition in the same block is found and refused at build time;
    // an inner block may reuse a name, and lookups try the innermost scope first.
    std::map<std::string, ModelCard> models;
    std::map<std::string, Subcircuit> subcircuits;
    std::map<std::string, UserFunction> functions;
};

// Only the first character is tested: a letter or '_'.
bool is_identifier(const std::string& t) {
    return !t.empty() && (std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_');
}

// The KEY=VALUE pairs of tokens[from...] (a lone "params:" skipped); throws
// for anything else, naming `what`.
std::vector<Assignment> pairs_of(const Card& card, const std::vector<std::string>& t, std::size_t from,
                                 const std::string& what) {
    // Each pass takes three tokens, NAME = VALUE. On "params:" k drops by 2 so the loop's +3 moves
    // on by one token; unsigned wraparound makes this hold even when k is 0.
    std::vector<Assignment> out;
    for (std::size_t k = from; k < t.size(); k += 3) {
        if (t[k] == "params:") {
            k -= 2;
            continue;
        }
        // Since tokens_of makes '(' a token of its own, "r=(1+2)" fails here; only a braced or
        // quoted expression is one VALUE token.
        if (k + 2 >= t.size() || t[k + 1] != "=" || !is_identifier(t[k]) || t[k + 2] == "=" || t[k + 2] == "(") {
            throw NetlistError(at(card.where) + what + ": '" + t[k] +
                               "' is not NAME=VALUE (write an expression as NAME={...})");
        }
        out.push_back({card.where, t[k], t[k + 2]});
    }
    return out;
}

// A .param card's assignments from its text: NAME = EXPRESSION ..., where
// an expression runs up to the next NAME = (expressions may hold blanks,
// commas and parentheses without braces).
std::vector<Assignment> param_assignments(const Card& card) {
    // start lands on the first blank after the card's keyword; with no blank it is npos, the scan
    // below is skipped and the "write .param" error follows.
    const std::string& s = card.text;
    std::size_t start = s.find_first_not_of(" \t");
    start = s.find_first_of(" \t", start);
    std::vector<std::pair<std::size_t, std::size_t>> names;  // [begin, '=' position)
    // Only an '=' outside braces and parentheses starts a new assignment, so an '=' inside a
    // call's parentheses stays in the expression.
    int depth = 0;
    for (std::size_t k = start; k < s.size(); ++k) {
        const char c = s[k];
        if (c == '{' || c == '(') ++depth;
        if (c == '}' || c == ')') --depth;
        if (c != '=' || depth != 0) continue;
        const char before = s[k - 1], after = k + 1 < s.size() ? s[k + 1] : ' ';
        // The '=' of ==, !=, <= and >= is a comparison, not an assignment.
        if (before == '=' || before == '!' || before == '<' || before == '>' || after == '=') continue;
        // Walk back over blanks, then over name characters, to find the name before this '='. In
        // ".param a = 1 b=2*a" this finds "a" and then "b".
        std::size_t end = k;
        while (end > start && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
        std::size_t begin = end;
        while (begin > start && (std::isalnum(static_cast<unsigned char>(s[begin - 1])) || s[begin - 1] == '_'))
            --begin;
        if (begin == end) throw NetlistError(at(card.where) + ".param: '=' without a name before it");
        names.emplace_back(begin, k);
    }
    if (names.empty()) throw NetlistError(at(card.where) + ".param: write .param NAME=VALUE");
    std::vector<Assignment> out;
    for (std::size_t j = 0; j < names.size(); ++j) {
        const auto [begin, eq] = names[j];
        // An expression runs to where the next name begins, so in the example above a's expression
        // is "1 " before trimming and b's is "2*a".
        const std::size_t next = j + 1 < names.size() ? names[j + 1].first : s.size();
        std::string name = s.substr(begin, eq - begin);
        name.erase(name.find_last_not_of(" \t") + 1);
        std::string expression = s.substr(eq + 1, next - eq - 1);
        const std::size_t a = expression.find_first_not_of(" \t"), b = expression.find_last_not_of(" \t");
        expression = a == std::string::npos ? "" : expression.substr(a, b - a + 1);
        if (expression.empty()) throw NetlistError(at(card.where) + ".param " + name + ": no value after '='");
        // Any text before the first name is refused: in ".param 3 a=1" the "3" is reported.
        if (j == 0 && s.substr(start, begin - start).find_first_not_of(" \t") != std::string::npos) {
            throw NetlistError(at(card.where) + ".param: '" + s.substr(start, begin - start) +
                               "' before the first NAME=");
        }
        out.push_back({card.where, lower(name), expression});
    }
    return out;
}

// `.func NAME(A, B, ...) {BODY}` (or `= BODY`, or 'BODY') from the card's text.
UserFunction function_of(const Card& card) {
    const std::string& s = card.text;
    const std::string form = ".func: write .func NAME(ARGUMENT, ...) {EXPRESSION}";
    // at_name skips the keyword and the blanks after it; if nothing follows, it becomes s.size(),
    // so the search for '(' fails and the form error is thrown.
    std::size_t at_name = s.find_first_of(" \t", s.find_first_not_of(" \t"));
    at_name = at_name == std::string::npos ? s.size() : s.find_first_not_of(" \t", at_name);
    // close is the first ')' after '(', so an argument list cannot hold parentheses of its own.
    const std::size_t open = s.find('(', at_name), close = s.find(')', open == std::string::npos ? 0 : open);
    if (at_name == std::string::npos || open == std::string::npos || close == std::string::npos) {
        throw NetlistError(at(card.where) + form);
    }
    UserFunction f{card.where, lower(s.substr(at_name, open - at_name)), {}, ""};
    f.name.erase(f.name.find_last_not_of(" \t") + 1);
    std::string argument;
    // The loop runs through close itself so that the ')' ends the last argument. Blank arguments
    // are dropped: "f()" takes none and "f(a,,b)" takes two.
    for (std::size_t k = open + 1; k <= close; ++k) {
        if (s[k] == ',' || s[k] == ')') {
            argument.erase(0, argument.find_first_not_of(" \t"));
            argument.erase(argument.find_last_not_of(" \t") + 1);
            if (!argument.empty()) f.arguments.push_back(lower(argument));
            argument.clear();
        } else {
            argument += s[k];
        }
    }
    std::string body = s.substr(close + 1);
    // Leading '=' characters go with the blanks, which lets "= BODY" stand for "{BODY}".
    body.erase(0, body.find_first_not_of(" \t="));
    body.erase(body.find_last_not_of(" \t") + 1);
    // One pair of braces or quotes is removed: ".func sq(x) {x*x}" gives name "sq", argument "x"
    // and body "x*x".
    if (body.size() >= 2 &&
        ((body.front() == '{' && body.back() == '}') || (body.front() == '\'' && body.back() == '\''))) {
        body = body.substr(1, body.size() - 2);
    }
    if (!is_identifier(f.name) || body.empty()) throw NetlistError(at(card.where) + form);
    for (const std::string& a : f.arguments) {
        if (!is_identifier(a)) throw NetlistError(at(card.where) + ".func " + f.name + ": '" + a + "' is not a name");
    }
    f.body = lower(body);
    return f;
}

// The tokens are already lower case. Parenthesis tokens are dropped, so "d(is=1n n=2)" and "d
// is=1n n=2" give the same parameters.
ModelCard model_of(const Card& card, const std::vector<std::string>& t) {
    if (t.size() < 3 || !is_identifier(t[1]) || !is_identifier(t[2])) {
        throw NetlistError(at(card.where) + ".model: write .model NAME TYPE(PARAMETER=VALUE ...)");
    }
    ModelCard m{card.where, t[1], t[2], {}};
    std::vector<std::string> rest;
    for (std::size_t k = 3; k < t.size(); ++k) {
        if (t[k] != "(" && t[k] != ")") rest.push_back(t[k]);
    }
    for (const Assignment& a : pairs_of(card, rest, 0, ".model " + t[1]))
        m.parameters.emplace_back(a.name, a.expression);
    return m;
}

// Analyses are refused outright, while output cards in kOutputs only earn a note.
const std::set<std::string> kAnalyses = {".tran", ".op", ".dc",    ".ac", ".noise",   ".tf",
                                         ".sens", ".pz", ".disto", ".sp", ".control", ".endc"};
const std::set<std::string> kOutputs = {".print", ".plot", ".probe", ".meas", ".measure", ".width", ".four", ".title"};

// The cards as a tree of blocks, with what the top level declares.
class TreeBuilder {
public:
    // notes and globals belong to the caller, read_circuit, which passes them on to the Flattener.
    TreeBuilder(std::vector<Note>& notes, std::set<std::string>& globals) : notes_(notes), globals_(globals) {}

    std::unique_ptr<Block> build(const std::vector<Card>& cards) {
        auto top = std::make_unique<Block>();
        // Stack of open blocks; cards go into the innermost, and the Subcircuit pointer is null
        // only for the top. The pointers stay valid because std::map never moves its nodes on
        // insert and each body lives behind a unique_ptr.
        std::vector<std::pair<Block*, Subcircuit*>> open{{top.get(), nullptr}};
        for (const Card& card : cards) {
            const std::vector<std::string> t = tokens_of(card);
            if (t.empty()) continue;
            Block& block = *open.back().first;
            const std::string& k = t[0];
            // A card not starting with '.' is an element and must start with a letter; its kind is
            // decided later by element_of.
            if (k[0] != '.') {
                if (!std::isalpha(static_cast<unsigned char>(k[0]))) {
                    throw NetlistError(at(card.where) + "'" + k + "' is neither an element nor a card");
                }
                block.elements.emplace_back(card, t);
            } else if (k == ".subckt") {
                open.push_back(subcircuit(card, t, block));
            } else if (k == ".ends") {
                if (open.size() == 1) throw NetlistError(at(card.where) + ".ends without a .subckt to end");
                // The name after .ends is optional, but if given it must name the innermost open
                // .subckt.
                if (t.size() > 1 && t[1] != open.back().second->name) {
                    throw NetlistError(at(card.where) + ".ends " + t[1] + " ends .subckt " + open.back().second->name +
                                       " (" + place(open.back().second->where) + "); the names must match");
                }
                open.pop_back();
            } else if (k == ".param") {
                for (Assignment& a : param_assignments(card)) block.parameters.push_back(std::move(a));
            } else if (k == ".func") {
                UserFunction f = function_of(card);
                // Duplicate .func names in one block are refused; the same name in a nested block
                // shadows the outer one in evaluate_in.
                const auto [it, added] = block.functions.emplace(f.name, f);
                if (!added) {
                    throw NetlistError(at(card.where) + ".func " + f.name + " is already defined at " +
                                       place(it->second.where) + "; keep one");
                }
            } else if (k == ".model") {
                ModelCard m = model_of(card, t);
                const auto [it, added] = block.models.emplace(m.name, m);
                if (!added) {
                    throw NetlistError(at(card.where) + ".model " + m.name + " is already defined at " +
                                       place(it->second.where) + "; keep one");
                }
            } else {
                declaration(card, t);
            }
        }
        // Only the innermost unclosed .subckt is reported.
        if (open.size() > 1) {
            throw NetlistError(at(open.back().second->where) + ".subckt " + open.back().second->name + " has no .ends");
        }
        return top;
    }

private:
    // Ports run from the third token up to "params:" or up to a token followed by '='; the rest
    // must be NAME=VALUE defaults.
    std::pair<Block*, Subcircuit*> subcircuit(const Card& card, const std::vector<std::string>& t, Block& block) {
        if (t.size() < 2 || !is_identifier(t[1])) {
            throw NetlistError(at(card.where) + ".subckt: write .subckt NAME NODE... [params: NAME=VALUE ...]");
        }
        if (t[1] == kArraySubcircuit) {
            throw NetlistError(at(card.where) + ".subckt " + t[1] +
                               ": the name is the bench's array's; name the subcircuit otherwise");
        }
        Subcircuit s{card.where, t[1], {}, {}, std::make_unique<Block>()};
        std::size_t k = 2;
        for (; k < t.size() && t[k] != "params:" && !(k + 1 < t.size() && t[k + 1] == "="); ++k) {
            s.ports.push_back(t[k]);
        }
        s.defaults = pairs_of(card, t, k, ".subckt " + t[1]);
        const auto [it, added] = block.subcircuits.emplace(s.name, std::move(s));
        if (!added) {
            throw NetlistError(at(card.where) + ".subckt " + t[1] + " is already defined at " +
                               place(it->second.where) + "; keep one");
        }
        // The new body becomes the open block, so cards up to the matching .ends, nested .subckt
        // included, go into it.
        return {it->second.body.get(), &it->second};
    }

    void note(const Card& card, const std::string& what) { notes_.emplace_back(card.where, what); }

    // Compared later with exactly 27.0: any other value, written in any form, is refused.
    static double temperature(const Card& card, const std::string& token) {
        const auto t = spice_number(token);
        if (!t) throw NetlistError(at(card.where) + "'" + token + "' is not a temperature");
        return *t;
    }

    // The dot cards that are neither structure nor parameters.
    void declaration(const Card& card, const std::vector<std::string>& t) {
        const std::string& k = t[0];
        // Checked before anything else, so these cards are refused even inside a subcircuit.
        if (kAnalyses.count(k)) {
            throw NetlistError(
                at(card.where) + k +
                ": the bench writes the analysis itself (a transient over the run); leave this line out");
        }
        if (k == ".save") {
            throw NetlistError(
                at(card.where) +
                ".save: the bench keeps no vectors (memory would grow with the run); leave this line out");
        }
        if (kOutputs.count(k)) {
            note(card, k + " not used: the bench records its own traces and figures");
        } else if (k == ".options" || k == ".option" || k == ".opt") {
            // Looks at every token followed by '=' and a value; a temp or tnom other than 27 is
            // refused, and all other options only give the note below.
            for (std::size_t j = 1; j + 2 < t.size(); ++j) {
                if ((t[j] == "temp" || t[j] == "tnom") && t[j + 1] == "=" && temperature(card, t[j + 2]) != 27.0) {
                    throw NetlistError(at(card.where) + k + " " + t[j] + "=" + t[j + 2] +
                                       ": the circuit engine takes its diodes at 27 degC" + kUseNgspice);
                }
            }
            note(card, k + " not used by the circuit engine (it has no tolerances: its steps end at the circuit's "
                           "events)");
        } else if (k == ".temp") {
            // .temp must give exactly one value, and it must be 27.
            if (t.size() != 2 || temperature(card, t[1]) != 27.0) {
                throw NetlistError(at(card.where) + ".temp: the circuit engine takes its diodes at 27 degC" +
                                   kUseNgspice);
            }
        } else if (k == ".global") {
            // Names go into one set wherever the card stands, subcircuit bodies included; the
            // Flattener then keeps those node names unprefixed at every level.
            for (std::size_t j = 1; j < t.size(); ++j) globals_.insert(t[j]);
        } else if (k == ".ic") {
            throw NetlistError(at(card.where) +
                               ".ic: give initial conditions as ic= on capacitors and inductors "
                               "(the bench sets the array's node itself)");
        } else if (k == ".nodeset") {
            note(card, ".nodeset not used: the run starts from initial conditions, without an operating point");
        } else if (k == ".lib" || k == ".endl") {
            throw NetlistError(at(card.where) + k +
                               ": a library section outside a library file (use .lib FILE SECTION)");
        } else {
            // Any other dot card is refused, so an unknown card is never passed over silently.
            throw NetlistError(at(card.where) + k + ": not a card the circuit engine knows" + kUseNgspice);
        }
    }

    std::vector<Note>& notes_;
    std::set<std::string>& globals_;
};

// One level of the flattening: the top level or one subcircuit instance.
struct Scope {
    // parent follows where the block was defined, for names; path follows the instances being
    // expanded, for finding a subcircuit inside itself.
    const Scope* parent = nullptr;  // the scope the block was defined in (lexical)
    const Block* block = nullptr;
    // Two nested instances give "x1.x2.", put before every local node and element name.
    std::string prefix;                        // "" or "x1." ...
    // Values are already flat names, so a port connected through several levels maps straight to
    // the outermost node.
    std::map<std::string, std::string> ports;  // a port's name -> the node it is connected to
    std::map<std::string, double> parameters;
    std::vector<std::string> path;  // the subcircuits being expanded, outermost first
};

class Flattener : public ElementScope {
public:
    Flattener(Circuit& c, std::vector<Note>& notes, const std::set<std::string>& globals,
              const ReaderSettings& settings)
        : c_(c), notes_(notes), globals_(globals), settings_(settings) {
        // The ground's name takes the first slot, so node_id gives the first other node id 1, and
        // later ones in first-use order.
        c_.node_names = {"0"};
    }

    void expand(Scope& s) {
        scope_ = &s;
        // Evaluated in card order, so a .param may use earlier ones and those of enclosing scopes.
        // It overwrites an instance parameter of the same name already in s.parameters.
        for (const Assignment& a : s.block->parameters) s.parameters[a.name] = evaluate(a.expression, a.where, s);
        for (const auto& [card, tokens] : s.block->elements) {
            // element_of reaches node, value and model through scope_, which must point at this
            // scope for every card.
            scope_ = &s;
            // Tokens are lower case, so X and x cards both count as instances.
            if (tokens[0][0] == 'x') {
                instance(card, tokens, s);
            } else {
                Element e = element_of(card, tokens, *this);
                add(std::move(e));
            }
        }
    }

    // ElementScope
    NodeId node(const std::string& name) override {
        std::string flat;
        if (name == "0" || name == "gnd") return kGround;
        if (const auto p = scope_->ports.find(name); p != scope_->ports.end()) flat = p->second;
        else if (globals_.count(name)) flat = name;
        else flat = scope_->prefix + name;
        return node_id(flat);
    }
    // A plain number is parsed directly; anything else, braced or a bare name, goes through the
    // expression evaluator in the current scope.
    double value(const std::string& token, const SourceLine& where) const override {
        if (token[0] != '{') {
            if (const auto x = spice_number(token)) return *x;
        }
        return evaluate(token, where, *scope_);
    }
    // Innermost defining block first, so a model inside a subcircuit hides one of the same name
    // outside it.
    const ModelCard* model(const std::string& name) const override {
        for (const Scope* s = scope_; s; s = s->parent) {
            if (const auto m = s->block->models.find(name); m != s->block->models.end()) return &m->second;
        }
        return nullptr;
    }
    std::string flat_name(const std::string& name) const override { return scope_->prefix + name; }
    void note(const SourceLine& where, const std::string& text) override { notes_.emplace_back(where, text); }
    const ReaderSettings& settings() const override { return settings_; }

    // Creates the node on first use; ids_ keeps one id for each flat name.
    NodeId node_id(const std::string& flat) {
        if (flat == "0" || flat == "gnd") return kGround;
        const auto [it, added] = ids_.emplace(flat, static_cast<NodeId>(c_.node_names.size()));
        if (added) c_.node_names.push_back(flat);
        return it->second;
    }
    // Unlike node_id, this never creates a node, so a misspelt name in the mapping is an error and
    // not a new empty node.
    std::optional<NodeId> existing_node(const std::string& flat) const {
        if (flat == "0" || flat == "gnd") return kGround;
        const auto it = ids_.find(flat);
        return it == ids_.end() ? std::nullopt : std::optional<NodeId>(it->second);
    }

private:
    // One pair of braces is stripped; evaluator errors of type invalid_argument are thrown again
    // with the card's "FILE:LINE: " in front.
    double evaluate(const std::string& text, const SourceLine& where, const Scope& s) const {
        std::string_view body = text;
        if (!body.empty() && body.front() == '{' && body.back() == '}') body = body.substr(1, body.size() - 2);
        try {
            return evaluate_in(body, s, nullptr);
        } catch (const std::invalid_argument& e) {
            throw NetlistError(at(where) + e.what());
        }
    }

    // An expression where `s` stands (its parameters, those of the scopes it
    // was defined in, their functions), a function's arguments first.
    double evaluate_in(std::string_view text, const Scope& s, const std::map<std::string, double>* arguments) const {
        // A function's own arguments come first, then parameters from s outwards through the
        // scopes the blocks were defined in.
        const ParameterLookup lookup = [&](std::string_view name) -> std::optional<double> {
            const std::string key(name);
            if (arguments) {
                if (const auto a = arguments->find(key); a != arguments->end()) return a->second;
            }
            for (const Scope* at = &s; at; at = at->parent) {
                if (const auto p = at->parameters.find(key); p != at->parameters.end()) return p->second;
            }
            return std::nullopt;
        };
        const FunctionLookup functions = [&](std::string_view name,
                                             const std::vector<double>& values) -> std::optional<double> {
            // The body is evaluated in the scope that defines the function, with its arguments
            // bound, so it sees that scope's parameters and not the caller's.
            for (const Scope* at = &s; at; at = at->parent) {
                const auto f = at->block->functions.find(std::string(name));
                if (f == at->block->functions.end()) continue;
                const UserFunction& u = f->second;
                if (values.size() != u.arguments.size()) {
                    throw std::invalid_argument(u.name + " (" + place(u.where) + ") takes " +
                                                std::to_string(u.arguments.size()) +
                                                (u.arguments.size() == 1 ? " argument, not " : " arguments, not ") +
                                                std::to_string(values.size()));
                }
                // Caps nesting at kMaxCallDepth, so a function that calls itself, directly or
                // through another, is an error and does not recurse without limit.
                if (calls_ >= kMaxCallDepth) {
                    throw std::invalid_argument(u.name + " (" + place(u.where) + ") calls itself without end");
                }
                std::map<std::string, double> bound;
                for (std::size_t k = 0; k < values.size(); ++k) bound[u.arguments[k]] = values[k];
                ++calls_;
                // The destructor lowers calls_ whether the body returns or throws, so a failed
                // call leaves the count right for later ones.
                struct Return {
                    int& calls;
                    ~Return() { --calls; }
                } on_return{calls_};
                return evaluate_in(u.body, *at, &bound);
            }
            return std::nullopt;
        };
        return evaluate_expression(text, lookup, functions);
    }

    // Names are checked after the prefix is added, so R1 inside x1 and x2 gives two elements,
    // x1.r1 and x2.r1.
    void add(Element e) {
        const auto [it, added] = where_.emplace(e.name, e.where);
        if (!added) {
            throw NetlistError(at(e.where) + e.name + " is already an element (" + place(it->second) +
                               "); each element needs a name of its own");
        }
        c_.elements.push_back(std::move(e));
    }

    void instance(const Card& card, const std::vector<std::string>& t, Scope& s) {
        std::size_t k = 1;
        while (k < t.size() && t[k] != "params:" && !(k + 1 < t.size() && t[k + 1] == "=")) ++k;
        if (k < 3) throw NetlistError(at(card.where) + t[0] + ": write X NAME NODE... SUBCIRCUIT [NAME=VALUE ...]");
        const std::string& name = t[k - 1];
        const std::vector<std::string> nodes(t.begin() + 1, t.begin() + static_cast<std::ptrdiff_t>(k - 1));
        std::vector<Assignment> given = pairs_of(card, t, k, t[0]);
        // The array takes exactly two nodes and no parameters; its name gets the current prefix,
        // and its nodes are found through this scope.
        if (name == kArraySubcircuit) {
            if (nodes.size() != 2 || !given.empty()) {
                throw NetlistError(at(card.where) + t[0] + ": the array is written X NAME NODE+ NODE- " +
                                   kArraySubcircuit);
            }
            Element e;
            e.kind = ElementKind::pv_array;
            e.name = s.prefix + t[0];
            e.where = card.where;
            e.nodes = {node(nodes[0]), node(nodes[1])};
            add(std::move(e));
            return;
        }
        const Subcircuit* def = nullptr;
        const Scope* defined_in = nullptr;
        // Definitions are looked up lexically, from this scope out to the top.
        for (const Scope* at = &s; at && !def; at = at->parent) {
            if (const auto d = at->block->subcircuits.find(name); d != at->block->subcircuits.end()) {
                def = &d->second;
                defined_in = at;
            }
        }
        if (!def)
            throw NetlistError(at(card.where) + t[0] + ": no subcircuit named '" + name + "' (.subckt " + name +
                               " ... .ends)");
        // Compares names on the path of instances being expanded, so a loop through other
        // subcircuits is caught as well.
        if (std::find(s.path.begin(), s.path.end(), name) != s.path.end()) {
            throw NetlistError(at(card.where) + t[0] + ": subcircuit " + name + " contains itself (through " +
                               s.path.front() + "); it would never end");
        }
        if (nodes.size() != def->ports.size()) {
            throw NetlistError(at(card.where) + t[0] + ": " + std::to_string(nodes.size()) + " nodes, but subcircuit " +
                               name + " (" + place(def->where) + ") has " + std::to_string(def->ports.size()) +
                               " ports");
        }
        Scope inner;
        // The parent is where the subcircuit was defined, not the instance's scope: the body sees
        // the defining scope's parameters, models and subcircuits.
        inner.parent = defined_in;
        inner.block = def->body.get();
        inner.prefix = s.prefix + t[0] + ".";
        inner.path = s.path;
        inner.path.push_back(name);
        // The same order as node(), but it produces flat names without creating node ids.
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            std::string flat;
            if (nodes[j] == "0" || nodes[j] == "gnd") flat = "0";
            else if (const auto p = s.ports.find(nodes[j]); p != s.ports.end()) flat = p->second;
            else if (globals_.count(nodes[j])) flat = nodes[j];
            else flat = s.prefix + nodes[j];
            inner.ports[def->ports[j]] = flat;
        }
        // An instance may only set parameters the .subckt declares. Values are evaluated in the
        // caller's scope, because scope_ still points at s here.
        for (const Assignment& a : given) {
            const bool known = std::any_of(def->defaults.begin(), def->defaults.end(),
                                           [&](const Assignment& d) { return d.name == a.name; });
            if (!known) {
                throw NetlistError(at(card.where) + t[0] + ": subcircuit " + name + " has no parameter '" + a.name +
                                   "'");
            }
            inner.parameters[a.name] = value(a.expression, a.where);
        }
        // Defaults are filled in declaration order, in the inner scope, so a default may use given
        // parameters and earlier defaults. With "params: a=1 b={2*a}" and "a=3" given, b is 6.
        for (const Assignment& d : def->defaults) {
            if (!inner.parameters.count(d.name)) inner.parameters[d.name] = evaluate(d.expression, d.where, inner);
        }
        expand(inner);
        // expand left scope_ on the inner scope; the caller's remaining cards need it back on s.
        scope_ = &s;
    }

    Circuit& c_;
    std::vector<Note>& notes_;
    const std::set<std::string>& globals_;
    const ReaderSettings& settings_;
    // The scope of the card being flattened, through which the ElementScope overrides resolve
    // names.
    Scope* scope_ = nullptr;
    std::map<std::string, NodeId> ids_;
    // Each element's first line, so a duplicate can name it.
    std::map<std::string, SourceLine> where_;
    static constexpr int kMaxCallDepth = 50;
    // mutable because evaluation happens in const methods.
    mutable int calls_ = 0;  // user functions being evaluated, innermost last
};

// Linear search by flat name; the first match is returned.
const Element* element_named(const Circuit& c, const std::string& name) {
    for (const Element& e : c.elements) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// What the flattened circuit refers to by name exists and is what it must be.
void check_references(const Circuit& c) {
    for (const Element& e : c.elements) {
        if (e.kind == ElementKind::cccs || e.kind == ElementKind::ccvs) {
            const Element* v = element_named(c, e.controlling);
            if (!v || v->kind != ElementKind::voltage_source) {
                throw NetlistError(at(e.where) + e.name + ": its controlling source '" + e.controlling +
                                   "' is not a voltage source of the netlist");
            }
        }
        if (e.kind == ElementKind::coupling) {
            for (const std::string& l : {e.controlling, e.second}) {
                const Element* x = element_named(c, l);
                if (!x || x->kind != ElementKind::inductor) {
                    throw NetlistError(at(e.where) + e.name + ": '" + l + "' is not an inductor of the netlist");
                }
            }
        }
    }
}

// With no mapping line number, messages name only the file.
CircuitMapping mapping_of(const Circuit& c, const MappingNames& m, const std::string& file, const Flattener& f) {
    const std::string mapped_at = m.line != 0 ? file + ":" + std::to_string(m.line) + ": " : file + ": ";
    CircuitMapping out;
    const auto v = f.existing_node(lower(m.v_node));
    // A v node that no card uses is refused here and not created.
    if (!v) throw NetlistError(mapped_at + "v=" + m.v_node + " names no node of the netlist");
    if (*v == kGround) throw NetlistError(mapped_at + "v=" + m.v_node + " is the ground; name the array's node");
    out.v_node = *v;
    out.i_source = lower(m.i_source);
    out.duty_source = lower(m.duty_source);
    out.max_step_s = m.max_step_s;
    const Element* sense = element_named(c, out.i_source);
    if (!sense) throw NetlistError(mapped_at + "i=" + m.i_source + " names no source of the netlist");
    if (sense->kind != ElementKind::voltage_source) {
        throw NetlistError(at(sense->where) + "i=" + m.i_source +
                           " must be a voltage source (a 0 V source in series with the array)");
    }
    const Element* duty = element_named(c, out.duty_source);
    if (!duty) throw NetlistError(mapped_at + "duty=" + m.duty_source + " names no source of the netlist");
    // The duty source must be a voltage source of kind external, which the bench drives during the
    // run.
    if (duty->kind != ElementKind::voltage_source || duty->waveform.kind != Waveform::Kind::external) {
        throw NetlistError(at(duty->where) + "the duty source must be a voltage source written '" + m.duty_source +
                           " NODE+ NODE- EXTERNAL'");
    }
    // Any other external source is refused, since nothing would set its value.
    for (const Element& e : c.elements) {
        if ((e.kind == ElementKind::voltage_source || e.kind == ElementKind::current_source) &&
            e.waveform.kind == Waveform::Kind::external && e.name != out.duty_source) {
            throw NetlistError(at(e.where) + e.name + " is external, but the bench sets only the duty source (" +
                               m.duty_source + "); give it a value or a waveform");
        }
    }
    return out;
}

// Exactly one pv_array must exist; a second is reported next to the first.
void check_array(const Circuit& c, const std::string& file) {
    const Element* first = nullptr;
    for (const Element& e : c.elements) {
        if (e.kind != ElementKind::pv_array) continue;
        if (first) {
            throw NetlistError(at(e.where) + e.name + ": a second array (the first is " + first->name + ", " +
                               place(first->where) + "); the bench runs one array per netlist");
        }
        first = &e;
    }
    if (!first) {
        throw NetlistError(file + ": the netlist has no array; add a line X NAME NODE+ NODE- " +
                           std::string(kArraySubcircuit));
    }
}

}  // namespace

// The order matters: the tree is built before flattening, and the mapping is checked last because
// it needs the flattener's node ids and the complete element list.
Circuit read_circuit(const std::filesystem::path& file, const ReaderSettings& settings) {
    const NetlistCards cards = read_cards(file);
    MappingNames names;
    try {
        names = with_overrides(cards.file, mapping_line(cards.file, cards.lines), settings.overrides);
    } catch (const NetlistError&) {
        throw;
    } catch (const std::invalid_argument& e) {
        throw NetlistError(e.what());
    }
    Circuit c;
    c.title = cards.title;
    std::set<std::string> globals;
    std::vector<Note> notes;
    // top owns every Block, and the scopes point into it, so it must outlive expand.
    const std::unique_ptr<Block> top = TreeBuilder(notes, globals).build(cards.cards);
    Flattener flattener(c, notes, globals, settings);
    Scope scope;
    scope.block = top.get();
    flattener.expand(scope);
    check_references(c);
    check_array(c, cards.file);
    c.mapping = mapping_of(c, names, cards.file, flattener);
    // The notes in the order of the lines they are about, each file where it was first read.
    std::map<std::string, std::size_t> file_rank;
    // Files rank by the first card read from each, so included files come in the order they were
    // read in.
    for (const Card& card : cards.cards) file_rank.emplace(card.where.file, file_rank.size());
    // stable_sort keeps notes on the same line in the order they were made.
    std::stable_sort(notes.begin(), notes.end(), [&](const Note& a, const Note& b) {
        const std::size_t ra = file_rank[a.first.file], rb = file_rank[b.first.file];
        return ra != rb ? ra < rb : a.first.line < b.first.line;
    });
    for (const auto& [where, text] : notes) c.notes.push_back(at(where) + text);
    return c;
}

}  // namespace mppt::circuit

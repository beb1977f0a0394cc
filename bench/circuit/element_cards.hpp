#pragma once

// One element card (R L C K V I E F G H S D) made into an Element, in the
// scope it stands in (a subcircuit instance or the top level). The reader
// (netlist_reader.cpp) owns the scopes; this file knows the elements.

#include <string>
#include <utility>
#include <vector>

#include "circuit/circuit.hpp"
#include "circuit/netlist_cards.hpp"
#include "circuit/netlist_reader.hpp"

namespace mppt::circuit {

// A .model card as written: its parameters' values are evaluated where an
// element uses them.
struct ModelCard {
    SourceLine where;
    std::string name;
    std::string type;
    std::vector<std::pair<std::string, std::string>> parameters;  // key, value token
};

// What an element card needs of the scope it stands in.
class ElementScope {
public:
    virtual ~ElementScope() = default;
    virtual NodeId node(const std::string& name) = 0;
    // A value token: a SPICE number, a {expression} or a parameter's name.
    virtual double value(const std::string& token, const SourceLine& where) const = 0;
    virtual const ModelCard* model(const std::string& name) const = 0;
    // The element's name in the flattened circuit ("x1.r3").
    virtual std::string flat_name(const std::string& name) const = 0;
    virtual void note(const SourceLine& where, const std::string& text) = 0;
    virtual const ReaderSettings& settings() const = 0;
};

// The element of a card whose first token is its name (R, L, C, K, V, I,
// E, F, G, H, S or D). Throws NetlistError for anything else or for a card
// the engine cannot honour.
Element element_of(const Card& card, const std::vector<std::string>& tokens, ElementScope& scope);

}  // namespace mppt::circuit

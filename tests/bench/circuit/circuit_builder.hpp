/*
 * Assembles a Circuit in memory, one element per call, for engine tests that need no netlist file.
 * Node names are interned as elements name them: "0" is the ground and is never added again, and
 * each new name is appended after it, so ids follow the order of first use. Each element gets a
 * test.cir location whose line is its position, counted from 1. The source method is add plus a
 * waveform.
 */
#pragma once

// Circuits written by hand for the engine's tests, a line per element.
#include <string>
#include <vector>

#include "circuit/circuit.hpp"

namespace mppt::circuit::testing {

class CircuitBuilder {
public:
    CircuitBuilder() { circuit_.node_names = {"0"}; }

    NodeId node(const std::string& name) {
        if (name == "0") return kGround;
        for (std::size_t k = 0; k < circuit_.node_names.size(); ++k) {
            if (circuit_.node_names[k] == name) return static_cast<NodeId>(k);
        }
        circuit_.node_names.push_back(name);
        return static_cast<NodeId>(circuit_.node_names.size() - 1);
    }

    Element& add(ElementKind kind, const std::string& name, const std::vector<std::string>& nodes, double value = 0.0) {
        Element e;
        e.kind = kind;
        e.name = name;
        e.where = {"test.cir", static_cast<int>(circuit_.elements.size()) + 1};
        for (const std::string& n : nodes) e.nodes.push_back(node(n));
        e.value = value;
        circuit_.elements.push_back(e);
        // The reference points into the element vector, so a later add may move the element; set
        // its fields before adding another.
        return circuit_.elements.back();
    }
    Element& source(ElementKind kind, const std::string& name, const std::vector<std::string>& nodes,
                    Waveform::Kind wave, std::vector<double> parameters) {
        Element& e = add(kind, name, nodes);
        e.waveform = {wave, std::move(parameters)};
        return e;
    }

    Circuit& circuit() { return circuit_; }

private:
    Circuit circuit_;
};

}  // namespace mppt::circuit::testing

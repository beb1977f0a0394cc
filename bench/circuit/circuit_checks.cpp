#include "circuit/circuit_checks.hpp"

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace mppt::circuit {

namespace {

// Nodes joined by the elements taken so far.
class NodeSets {
public:
    explicit NodeSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    int find(int a) {
        while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
        return a;
    }
    // False when a and b were joined already (the element closes a loop).
    bool join(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return false;
        parent_[a] = b;
        return true;
    }

private:
    std::vector<int> parent_;
};

bool is_voltage_like(ElementKind k) {
    return k == ElementKind::voltage_source || k == ElementKind::vcvs || k == ElementKind::ccvs;
}
bool is_current_like(ElementKind k) {
    return k == ElementKind::current_source || k == ElementKind::cccs || k == ElementKind::vccs ||
           k == ElementKind::pv_array;
}
// The two nodes between which the element carries its own current.
bool has_branch(ElementKind k) { return k != ElementKind::coupling; }

[[noreturn]] void refuse(const Element& e, const std::string& what) {
    throw std::invalid_argument(where_of(e) + what);
}

const Element* find_element(const Circuit& c, const std::string& name) {
    for (const Element& e : c.elements) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

std::size_t node_count(ElementKind k) {
    switch (k) {
        case ElementKind::vcvs:
        case ElementKind::vccs:
        case ElementKind::vswitch:
            return 4;
        case ElementKind::coupling:
            return 0;
        default:
            return 2;
    }
}

void check_element(const Circuit& c, const Element& e) {
    if (e.nodes.size() < node_count(e.kind)) refuse(e, "too few nodes");
    for (NodeId n : e.nodes) {
        if (n < 0 || static_cast<std::size_t>(n) >= c.node_names.size()) refuse(e, "names a node the circuit lacks");
    }
    const bool positive_value = e.kind == ElementKind::resistor || e.kind == ElementKind::capacitor ||
                                e.kind == ElementKind::inductor;
    if (positive_value && !(e.value > 0.0 && std::isfinite(e.value))) {
        refuse(e, "its value must be a positive number (for a short, use a 0 V source)");
    }
    if (e.kind == ElementKind::vswitch &&
        !(e.switch_model.ron_ohm > 0.0 && e.switch_model.roff_ohm > 0.0 && e.switch_model.vh_v >= 0.0)) {
        refuse(e, "the switch model needs ron > 0, roff > 0 and vh >= 0");
    }
    if (e.kind == ElementKind::cccs || e.kind == ElementKind::ccvs) {
        const Element* ctrl = find_element(c, e.controlling);
        if (ctrl == nullptr || ctrl->kind != ElementKind::voltage_source) {
            refuse(e, "its controlling current must be a voltage source's; '" + e.controlling + "' is none");
        }
    }
    if (e.kind == ElementKind::coupling) {
        for (const std::string& l : {e.controlling, e.second}) {
            const Element* ind = find_element(c, l);
            if (ind == nullptr || ind->kind != ElementKind::inductor) {
                refuse(e, "couples '" + l + "', which is no inductor of the circuit");
            }
        }
        if (e.controlling == e.second) refuse(e, "couples an inductor with itself");
        if (!(std::abs(e.value) < 1.0)) {
            refuse(e, "the coupling coefficient must lie strictly between -1 and 1 (1 makes the inductances singular)");
        }
    }
}

// The nodes the elements `counts` leave apart from ground: the first such
// node and the first element that touches it, or nothing.
template <class Counts>
std::pair<int, const Element*> apart_from_ground(const Circuit& c, Counts&& counts) {
    NodeSets sets(c.node_names.size());
    for (const Element& e : c.elements) {
        if (has_branch(e.kind) && counts(e.kind)) sets.join(e.nodes[0], e.nodes[1]);
    }
    for (std::size_t n = 1; n < c.node_names.size(); ++n) {
        if (sets.find(static_cast<int>(n)) == sets.find(kGround)) continue;
        for (const Element& e : c.elements) {
            if (!has_branch(e.kind)) continue;
            if (e.nodes[0] == static_cast<int>(n) || e.nodes[1] == static_cast<int>(n)) {
                return {static_cast<int>(n), &e};
            }
        }
    }
    return {-1, nullptr};
}

}  // namespace

std::string where_of(const Element& e) {
    std::string out;
    if (!e.where.file.empty()) out = e.where.file + ":" + std::to_string(e.where.line) + ": ";
    return out + "element " + e.name + ": ";
}

void check_circuit(const Circuit& c) {
    if (c.node_names.empty()) throw std::invalid_argument("the circuit has no nodes");
    for (const Element& e : c.elements) check_element(c, e);

    // Only current sources and inductors reach the node: their currents
    // alone would have to add up to zero there.
    const auto [cut_node, cut_element] = apart_from_ground(c, [](ElementKind k) {
        return !is_current_like(k) && k != ElementKind::inductor;
    });
    if (cut_element != nullptr) {
        refuse(*cut_element, "node '" + c.node_names[cut_node] +
                                 "' is reached only through current sources and inductors (a cut set of them): "
                                 "add a resistor to ground or a path through other elements");
    }
    const auto [float_node, float_element] = apart_from_ground(c, [](ElementKind k) {
        return !is_current_like(k) && k != ElementKind::capacitor;
    });
    if (float_element != nullptr) {
        refuse(*float_element, "node '" + c.node_names[float_node] +
                                   "' has no DC path to ground (only capacitors and current sources reach it): "
                                   "add a large resistor to ground");
    }
    NodeSets loops(c.node_names.size());
    for (const Element& e : c.elements) {
        if (!is_voltage_like(e.kind) && e.kind != ElementKind::capacitor) continue;
        if (!loops.join(e.nodes[0], e.nodes[1])) {
            refuse(e, "closes a loop of voltage sources and capacitors: add a small series resistance");
        }
    }
}

}  // namespace mppt::circuit

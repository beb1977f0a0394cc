#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "circuit/array_curve.hpp"
#include "circuit/circuit.hpp"
#include "circuit/diode_fit.hpp"
#include "circuit/network_configuration.hpp"

namespace mppt::circuit {

struct EngineOptions {
    // The diodes' on-state is fitted over [current_scale_a / 100, current_scale_a]:
    // the currents the circuit's diodes carry (the array's short-circuit
    // current for a converter fed by it).
    double current_scale_a = 10.0;
    // The longest piece of time taken in one go (0: no bound besides the
    // sources' corners and the caller's steps). The pieces are exact for the
    // linear network; this bounds the error of the array's current, taken
    // as a straight line in time over a piece.
    double max_segment_s = 0.0;
};

// A piecewise-linear circuit simulator. Between two events the circuit is
// linear with piecewise-linear sources, x' = A x + B u, and the engine steps
// it exactly: x(t + h) = e^(Ah) x + integrals of e^(A s) B u, evaluated from
// the eigen-decomposition of A (cached per switch-and-diode configuration)
// or, where A has no well-conditioned one, from the matrix exponential of the
// augmented system. Stiff parts (a 1 ns filter next to a 50 us period) need
// no short steps and cannot ring: their modes decay exactly; an undamped LC
// keeps its energy to rounding.
//
// Switches (S) and diodes (D) are two-state elements. Their changes of state
// are located within a step (the crossing of a switch's control voltage
// through its threshold, a diode's current through zero or its voltage
// through the on-state's forward voltage) and the step is cut there; after
// each change the states of all diodes and switches are made consistent
// with the circuit at that instant.
//
// The array (pv_array element) is a nonlinear current source i = I(v),
// written as a fixed conductance G across its terminals plus a current
// j = I(v) + G v that the engine takes as a straight line in time over each
// piece: its end value is solved from the linear network's response at the
// array's terminals (one unknown, a few evaluations of the curve).
class PwlEngine {
public:
    // Checks the circuit (std::invalid_argument naming the element and
    // its line), fits the diodes and builds the initial configuration.
    PwlEngine(Circuit circuit, const EngineOptions& options = {});
    ~PwlEngine();
    PwlEngine(const PwlEngine&) = delete;
    PwlEngine& operator=(const PwlEngine&) = delete;

    const Circuit& circuit() const noexcept { return circuit_; }
    // One line per diode: its fit and worst error, for the user's notes.
    std::vector<std::string> diode_fit_notes() const;
    const DiodeLine& diode_line(const std::string& diode_name) const;

    // The value of every `external` source from now on.
    void set_external(double value);
    // The array's curve (kept by pointer; must outlive its use) and the
    // conductance G of the split above (S; 0 keeps the engine's choice).
    // Changing G rebuilds the cached configurations.
    void set_array(const ArrayCurve* curve, double conductance_s = 0.0);
    // Sets the voltage of every capacitor between `node` and ground (before
    // the first step; a capacitor's own initial condition is overridden).
    void set_initial_node_voltage(NodeId node, double v);

    // Runs to t_end_s; after each piece, on_point(t) with the probes below
    // already at t.
    void advance_to(double t_end_s, const std::function<void(double)>& on_point = {});

    double time() const noexcept { return t_s_; }
    // The circuit at the last point: a node's voltage to ground, a voltage
    // source's current (flowing into its + node), the array's current.
    double node_voltage(NodeId node) const;
    double source_current(const std::string& voltage_source) const;
    double array_current() const;
    // The same through an index found once (before the first step, best:
    // a new probe rebuilds the configurations): a node's voltage, a
    // voltage source's current, read with probe().
    int node_probe(NodeId node);
    int source_probe(const std::string& voltage_source);
    double probe(int index) const { return out_[index]; }

    // Each change of a switch's or diode's state as it happens:
    // (element, time, now conducting).
    void on_change(std::function<void(const Element&, double, bool)> f) { on_change_ = std::move(f); }
    // The switches whose state has not changed since the start.
    std::vector<const Element*> unswitched() const;
    std::size_t configurations_built() const noexcept { return built_; }

private:
    const NetworkConfiguration& configuration();
    std::uint64_t key() const;
    void inputs(double t_s, Eigen::VectorXd& u, Eigen::VectorXd* slopes) const;
    void solve_start_current(const NetworkConfiguration& c, Eigen::VectorXd& u);
    void make_piece(double h);
    void settle();
    void toggle(std::size_t device);
    double event_value(std::size_t device, double output) const;
    double event_rate(std::size_t device, double rate) const;
    bool first_event(double& tau, std::size_t& device);
    double refine_event(std::size_t device, double lo, double hi, double guess);
    void accept(double tau);
    double solve_array(double a, double b, double j_guess) const;
    std::string state_names() const;
    int add_output(const Eigen::RowVectorXd& row);
    Eigen::VectorXd unknowns() const;

    Circuit circuit_;
    EngineOptions options_;
    NetworkLayout layout_;
    std::vector<DiodeLine> diode_lines_;  // by device (switches hold an empty line)
    std::vector<bool> on_;                // by device
    std::vector<bool> changed_;           // by device
    Eigen::MatrixXd selection_;           // the outputs: devices, the array's terminals, probes
    int terminal_output_ = 0;
    std::unordered_map<std::uint64_t, std::unique_ptr<NetworkConfiguration>> cache_;
    std::size_t built_ = 0;
    const ArrayCurve* curve_ = nullptr;
    double g_array_ = 0.0;
    double external_ = 0.0;
    double t_s_ = 0.0;
    Eigen::VectorXd x_;         // capacitor voltages, inductor currents
    Eigen::VectorXd u_;         // the inputs at the last point
    double j_ = 0.0;            // the array's Norton current at t_s_
    double i_array_ = 0.0;      // the array's current at t_s_
    bool settled_ = false;
    bool started_ = false;
    Eigen::VectorXd out_;       // the outputs at the last point
    // The piece under way and scratch space for it.
    const NetworkConfiguration* config_ = nullptr;
    Piece piece_;
    Eigen::VectorXd out0_, out1_, rate0_, rate1_, out_t_, rate_t_, slopes_;
    std::function<void(const Element&, double, bool)> on_change_;
};

}  // namespace mppt::circuit

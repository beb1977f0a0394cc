#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "circuit/circuit.hpp"
#include "circuit/diode_fit.hpp"

namespace mppt::circuit {

// Where each quantity of the circuit sits in the engine's vectors.
//   z: the unknowns of modified nodal analysis - the voltage of every node
//      but ground, then the current of every branch that has one of its
//      own: voltage sources (V, E, H) and capacitors, these taken as
//      sources of their own voltage (their currents flowing a -> b).
//   x: the state - capacitor voltages, then inductor currents.
//   u: the inputs - each independent source's value, then the array's
//      Norton current j, then a constant 1 (for the diodes' forward
//      voltages).
struct NetworkLayout {
    explicit NetworkLayout(const Circuit& c);

    int node_unknowns = 0;          // nodes but ground
    int unknowns = 0;               // size of z
    int states = 0, capacitors = 0;  // size of x; the first `capacitors` are capacitors
    int inputs = 0;                  // size of u
    int j_input = 0, one_input = 0;
    int array = -1;                  // the pv_array element, -1: none
    std::vector<int> branch_of;      // by element: index in z, or -1
    std::vector<int> state_of;       // by element: index in x, or -1
    std::vector<int> input_of;       // by element: index in u, or -1
    std::vector<int> devices;        // switches and diodes, by element index
    std::vector<int> inductors;      // element index of each inductor state, in order
    Eigen::MatrixXd inverse_inductance;  // (L with its mutual terms)^-1

    // A node's index in z, -1 for ground.
    static int node_index(NodeId n) { return n - 1; }
};

// The circuit with every switch and diode in a fixed state: a linear
// network, x' = A x + B u, z = H [x; u], built and decomposed once.
class NetworkConfiguration {
public:
    // on: by device; lines: the diodes' on-states (by device); g_array: the
    // conductance taken across the array. Throws std::runtime_error when the
    // equations are singular in this configuration.
    NetworkConfiguration(const Circuit& c, const NetworkLayout& layout, const std::vector<bool>& on,
                         const std::vector<DiodeLine>& lines, double g_array);

    const Eigen::MatrixXd& h() const noexcept { return h_; }

    // The state after tau, from x0 under inputs u0 + s du (0 <= s <= tau).
    Eigen::VectorXd state_after(const Eigen::VectorXd& x0, const Eigen::VectorXd& u0, const Eigen::VectorXd& du,
                                double tau) const;
    // z for a state and inputs, and its rate of change.
    Eigen::VectorXd unknowns(const Eigen::VectorXd& x, const Eigen::VectorXd& u) const;
    Eigen::VectorXd unknowns_rate(const Eigen::VectorXd& x, const Eigen::VectorXd& u, const Eigen::VectorXd& du) const;

    bool modal() const noexcept { return modal_; }

private:
    int n_ = 0, m_ = 0;
    Eigen::MatrixXd h_, a_, b_;
    bool modal_ = false;
    Eigen::VectorXcd lambda_;
    Eigen::MatrixXcd v_, v_inv_;
    Eigen::MatrixXcd w_;  // v_inv_ * b_
};

}  // namespace mppt::circuit

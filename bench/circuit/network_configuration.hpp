#pragma once

#include <Eigen/Dense>
#include <complex>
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

// A piece of time from a state under inputs u0 + s du (0 <= s <= h), as
// the configuration steps it: in the eigenbasis of A where it has a
// well-conditioned one (modes), else through the matrix exponential.
struct Piece {
    double h = 0.0;
    Eigen::VectorXd x0, u0, du;
    Eigen::VectorXcd y0, w0, w1;  // V^-1 x0, V^-1 B u0, V^-1 B du
    std::vector<std::complex<double>> at_h;  // e, phi1, phi2 of each mode at h
    Eigen::VectorXd ou_u0, ou_du;             // the inputs' direct share of the outputs
};

// The circuit with every switch and diode in a fixed state: a linear
// network, x' = A x + B u, z = H [x; u], built and decomposed once.
// Its outputs are the rows of selection * z (the quantities the engine
// watches), taken straight from the state and the inputs.
class NetworkConfiguration {
public:
    // on: by device; lines: the diodes' on-states (by device); g_array: the
    // conductance taken across the array; selection: the outputs as
    // combinations of z. Throws std::runtime_error when the equations are
    // singular in this configuration.
    NetworkConfiguration(const Circuit& c, const NetworkLayout& layout, const std::vector<bool>& on,
                         const std::vector<DiodeLine>& lines, double g_array, const Eigen::MatrixXd& selection);

    const Eigen::MatrixXd& h() const noexcept { return h_; }
    bool modal() const noexcept { return modal_; }

    // Starts a piece from x0 under u0 + s du (du's array column may be
    // changed afterwards through add_input_rate).
    void start(Piece& p, double h, const Eigen::VectorXd& x0, const Eigen::VectorXd& u0,
               const Eigen::VectorXd& du) const;
    void add_input_rate(Piece& p, int input, double rate) const;
    // The state, the outputs and their rates at tau into the piece.
    void state_at(const Piece& p, double tau, Eigen::VectorXd& x) const;
    void outputs_at(const Piece& p, double tau, Eigen::VectorXd& out, Eigen::VectorXd* rates) const;
    // An output's change at the piece's end per unit of an input's rate.
    double output_per_input_rate(const Piece& p, int output, int input) const;
    // The outputs for a state and inputs.
    void outputs_of(const Eigen::VectorXd& x, const Eigen::VectorXd& u, Eigen::VectorXd& out) const;
    // An output's share of an input at the same instant (outputs are linear in the inputs).
    double output_per_input(int output, int input) const { return ou_(output, input); }
    void add_input(Eigen::VectorXd& out, int input, double value) const { out += ou_.col(input) * value; }

private:
    void modes_at(const Piece& p, double tau, Eigen::VectorXcd& modes) const;
    Eigen::VectorXd exact_state(const Piece& p, double tau) const;

    int n_ = 0, m_ = 0;
    Eigen::MatrixXd h_, a_, b_;
    Eigen::MatrixXd ox_, ou_;  // outputs = ox x + ou u
    bool modal_ = false;
    Eigen::VectorXcd lambda_;
    Eigen::MatrixXcd v_, v_inv_;
    Eigen::MatrixXcd w_;    // v_inv_ * b_
    Eigen::MatrixXcd oxv_;  // ox_ * v_
    mutable Eigen::VectorXcd modes_, scratch_;
};

}  // namespace mppt::circuit

#include "circuit/network_configuration.hpp"

#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <unsupported/Eigen/MatrixFunctions>

namespace mppt::circuit {

namespace {

using Complex = std::complex<double>;

// An eigenvector basis worse conditioned than this is left for the matrix
// exponential (a nearly defective A: repeated eigenvalues).
constexpr double kMaxModalCondition = 1e8;

int element_index(const Circuit& c, const std::string& name) {
    for (std::size_t k = 0; k < c.elements.size(); ++k) {
        if (c.elements[k].name == name) return static_cast<int>(k);
    }
    return -1;
}

// phi1(z) = (e^z - 1)/z and phi2(z) = (e^z - 1 - z)/z^2, by their series
// near 0 where the closed forms cancel.
void phi_functions(Complex z, Complex& e, Complex& phi1, Complex& phi2) {
    e = std::exp(z);
    if (std::abs(z) < 0.1) {
        Complex term1 = 1.0, term2 = 0.5, s1 = 0.0, s2 = 0.0;
        for (int k = 0; k < 14; ++k) {
            s1 += term1;
            s2 += term2;
            term1 *= z / static_cast<double>(k + 2);
            term2 *= z / static_cast<double>(k + 3);
        }
        phi1 = s1;
        phi2 = s2;
    } else {
        phi1 = (e - 1.0) / z;
        phi2 = (e - 1.0 - z) / (z * z);
    }
}

}  // namespace

NetworkLayout::NetworkLayout(const Circuit& c) {
    const int elements = static_cast<int>(c.elements.size());
    node_unknowns = static_cast<int>(c.node_names.size()) - 1;
    branch_of.assign(elements, -1);
    state_of.assign(elements, -1);
    input_of.assign(elements, -1);
    int branches = 0;
    for (int k = 0; k < elements; ++k) {
        const Element& e = c.elements[k];
        switch (e.kind) {
            case ElementKind::voltage_source:
                branch_of[k] = node_unknowns + branches++;
                input_of[k] = inputs++;
                break;
            case ElementKind::vcvs:
            case ElementKind::ccvs:
                branch_of[k] = node_unknowns + branches++;
                break;
            case ElementKind::capacitor:
                branch_of[k] = node_unknowns + branches++;
                state_of[k] = capacitors++;
                break;
            case ElementKind::current_source:
                input_of[k] = inputs++;
                break;
            case ElementKind::vswitch:
            case ElementKind::diode:
                devices.push_back(k);
                break;
            case ElementKind::pv_array:
                if (array >= 0) {
                    throw std::invalid_argument(e.where.file + ":" + std::to_string(e.where.line) + ": element " +
                                                e.name + ": the circuit has a second array; it takes one");
                }
                array = k;
                break;
            default:
                break;
        }
    }
    unknowns = node_unknowns + branches;
    states = capacitors;
    for (int k = 0; k < elements; ++k) {
        if (c.elements[k].kind == ElementKind::inductor) {
            state_of[k] = states++;
            inductors.push_back(k);
        }
    }
    j_input = inputs++;
    one_input = inputs++;
    const int n_l = static_cast<int>(inductors.size());
    Eigen::MatrixXd l = Eigen::MatrixXd::Zero(n_l, n_l);
    for (int a = 0; a < n_l; ++a) l(a, a) = c.elements[inductors[a]].value;
    for (const Element& e : c.elements) {
        if (e.kind != ElementKind::coupling) continue;
        const int i1 = state_of[element_index(c, e.controlling)] - capacitors;
        const int i2 = state_of[element_index(c, e.second)] - capacitors;
        const double mutual = e.value * std::sqrt(l(i1, i1) * l(i2, i2));
        l(i1, i2) += mutual;
        l(i2, i1) += mutual;
    }
    Eigen::LLT<Eigen::MatrixXd> llt(l);
    if (n_l > 0 && llt.info() != Eigen::Success) {
        throw std::invalid_argument("the inductors' couplings make their inductance matrix singular or indefinite "
                                    "(the coefficients of the K elements together are too large)");
    }
    inverse_inductance = n_l > 0 ? Eigen::MatrixXd(llt.solve(Eigen::MatrixXd::Identity(n_l, n_l))) : l;
}

NetworkConfiguration::NetworkConfiguration(const Circuit& c, const NetworkLayout& layout, const std::vector<bool>& on,
                                           const std::vector<DiodeLine>& lines, double g_array)
    : n_(layout.states), m_(layout.inputs) {
    const int nz = layout.unknowns;
    Eigen::MatrixXd mna = Eigen::MatrixXd::Zero(nz, nz);
    Eigen::MatrixXd rhs = Eigen::MatrixXd::Zero(nz, n_ + m_);  // columns: x then u
    auto idx = [](NodeId n) { return NetworkLayout::node_index(n); };
    auto conductance = [&](NodeId a, NodeId b, double g) {
        const int ia = idx(a), ib = idx(b);
        if (ia >= 0) mna(ia, ia) += g;
        if (ib >= 0) mna(ib, ib) += g;
        if (ia >= 0 && ib >= 0) {
            mna(ia, ib) -= g;
            mna(ib, ia) -= g;
        }
    };
    // A current `column` (times its coefficient) entering node n.
    auto inject = [&](NodeId n, int column, double coefficient) {
        if (idx(n) >= 0) rhs(idx(n), column) += coefficient;
    };
    // A branch current leaving node a and entering node b.
    auto branch_current = [&](int row, NodeId a, NodeId b) {
        if (idx(a) >= 0) mna(idx(a), row) += 1.0;
        if (idx(b) >= 0) mna(idx(b), row) -= 1.0;
    };
    // The branch equation v_a - v_b (+ more) = rhs.
    auto branch_voltage = [&](int row, NodeId a, NodeId b) {
        if (idx(a) >= 0) mna(row, idx(a)) += 1.0;
        if (idx(b) >= 0) mna(row, idx(b)) -= 1.0;
    };
    const int x_of_u = n_;  // column offset of u in rhs
    std::vector<int> device_of(c.elements.size(), -1);
    for (std::size_t d = 0; d < layout.devices.size(); ++d) device_of[layout.devices[d]] = static_cast<int>(d);

    for (std::size_t k = 0; k < c.elements.size(); ++k) {
        const Element& e = c.elements[k];
        const std::vector<NodeId>& nd = e.nodes;
        switch (e.kind) {
            case ElementKind::resistor:
                conductance(nd[0], nd[1], 1.0 / e.value);
                break;
            case ElementKind::capacitor: {
                const int row = layout.branch_of[k];
                branch_current(row, nd[0], nd[1]);
                branch_voltage(row, nd[0], nd[1]);
                rhs(row, layout.state_of[k]) = 1.0;
                break;
            }
            case ElementKind::inductor:
                inject(nd[0], layout.state_of[k], -1.0);
                inject(nd[1], layout.state_of[k], 1.0);
                break;
            case ElementKind::voltage_source: {
                const int row = layout.branch_of[k];
                branch_current(row, nd[0], nd[1]);
                branch_voltage(row, nd[0], nd[1]);
                rhs(row, x_of_u + layout.input_of[k]) = 1.0;
                break;
            }
            case ElementKind::current_source:
                inject(nd[0], x_of_u + layout.input_of[k], -1.0);
                inject(nd[1], x_of_u + layout.input_of[k], 1.0);
                break;
            case ElementKind::vcvs: {
                const int row = layout.branch_of[k];
                branch_current(row, nd[0], nd[1]);
                branch_voltage(row, nd[0], nd[1]);
                if (idx(nd[2]) >= 0) mna(row, idx(nd[2])) -= e.value;
                if (idx(nd[3]) >= 0) mna(row, idx(nd[3])) += e.value;
                break;
            }
            case ElementKind::ccvs: {
                const int row = layout.branch_of[k];
                branch_current(row, nd[0], nd[1]);
                branch_voltage(row, nd[0], nd[1]);
                for (std::size_t s = 0; s < c.elements.size(); ++s) {
                    if (c.elements[s].name == e.controlling) mna(row, layout.branch_of[s]) -= e.value;
                }
                break;
            }
            case ElementKind::cccs:
                for (std::size_t s = 0; s < c.elements.size(); ++s) {
                    if (c.elements[s].name != e.controlling) continue;
                    const int ctrl = layout.branch_of[s];
                    if (idx(nd[0]) >= 0) mna(idx(nd[0]), ctrl) += e.value;
                    if (idx(nd[1]) >= 0) mna(idx(nd[1]), ctrl) -= e.value;
                }
                break;
            case ElementKind::vccs:
                for (int side = 0; side < 2; ++side) {
                    const int out = idx(nd[side]);
                    if (out < 0) continue;
                    const double sign = side == 0 ? 1.0 : -1.0;
                    if (idx(nd[2]) >= 0) mna(out, idx(nd[2])) += sign * e.value;
                    if (idx(nd[3]) >= 0) mna(out, idx(nd[3])) -= sign * e.value;
                }
                break;
            case ElementKind::vswitch: {
                const bool conducting = on[device_of[k]];
                conductance(nd[0], nd[1], 1.0 / (conducting ? e.switch_model.ron_ohm : e.switch_model.roff_ohm));
                break;
            }
            case ElementKind::diode: {
                const int d = device_of[k];
                if (on[d]) {
                    // i = (v_a - v_k - v_on) / r_on: a conductance and a
                    // constant current v_on / r_on entering the anode.
                    const double g = 1.0 / lines[d].r_on_ohm;
                    conductance(nd[0], nd[1], g);
                    inject(nd[0], x_of_u + layout.one_input, g * lines[d].v_on_v);
                    inject(nd[1], x_of_u + layout.one_input, -g * lines[d].v_on_v);
                } else {
                    conductance(nd[0], nd[1], 1.0 / kDiodeOffResistance_ohm);
                }
                break;
            }
            case ElementKind::pv_array:
                conductance(nd[0], nd[1], g_array);
                inject(nd[0], x_of_u + layout.j_input, 1.0);
                inject(nd[1], x_of_u + layout.j_input, -1.0);
                break;
            case ElementKind::coupling:
                break;
        }
    }
    Eigen::FullPivLU<Eigen::MatrixXd> lu(mna);
    if (nz > 0 && !lu.isInvertible()) {
        throw std::runtime_error("the circuit's equations are singular in this state of its switches and diodes "
                                 "(a node left floating, or controlled sources that contradict each other)");
    }
    h_ = nz > 0 ? Eigen::MatrixXd(lu.solve(rhs)) : Eigen::MatrixXd::Zero(0, n_ + m_);

    // x' : capacitor currents over C, inverse inductances times inductor voltages.
    Eigen::MatrixXd rates = Eigen::MatrixXd::Zero(n_, n_ + m_);
    for (std::size_t k = 0; k < c.elements.size(); ++k) {
        const Element& e = c.elements[k];
        if (e.kind == ElementKind::capacitor) rates.row(layout.state_of[k]) = h_.row(layout.branch_of[k]) / e.value;
    }
    const int n_l = static_cast<int>(layout.inductors.size());
    if (n_l > 0) {
        Eigen::MatrixXd voltages = Eigen::MatrixXd::Zero(n_l, n_ + m_);
        for (int a = 0; a < n_l; ++a) {
            const Element& e = c.elements[layout.inductors[a]];
            if (idx(e.nodes[0]) >= 0) voltages.row(a) += h_.row(idx(e.nodes[0]));
            if (idx(e.nodes[1]) >= 0) voltages.row(a) -= h_.row(idx(e.nodes[1]));
        }
        rates.bottomRows(n_l) = layout.inverse_inductance * voltages;
    }
    a_ = rates.leftCols(n_);
    b_ = rates.rightCols(m_);

    if (n_ > 0) {
        Eigen::EigenSolver<Eigen::MatrixXd> eigen(a_);
        if (eigen.info() == Eigen::Success) {
            lambda_ = eigen.eigenvalues();
            v_ = eigen.eigenvectors();
            Eigen::PartialPivLU<Eigen::MatrixXcd> vlu(v_);
            v_inv_ = vlu.inverse();
            const double condition = v_.cwiseAbs().rowwise().sum().maxCoeff() * v_inv_.cwiseAbs().rowwise().sum().maxCoeff();
            modal_ = std::isfinite(condition) && condition < kMaxModalCondition;
            w_ = v_inv_ * b_.cast<Complex>();
        }
    }
}

Eigen::VectorXd NetworkConfiguration::state_after(const Eigen::VectorXd& x0, const Eigen::VectorXd& u0,
                                                  const Eigen::VectorXd& du, double tau) const {
    if (n_ == 0) return x0;
    if (modal_) {
        const Eigen::VectorXcd y = v_inv_ * x0.cast<Complex>();
        const Eigen::VectorXcd w0 = w_ * u0.cast<Complex>();
        const Eigen::VectorXcd w1 = w_ * du.cast<Complex>();
        Eigen::VectorXcd modes(n_);
        for (int i = 0; i < n_; ++i) {
            Complex e, phi1, phi2;
            phi_functions(lambda_[i] * tau, e, phi1, phi2);
            modes[i] = e * y[i] + tau * phi1 * w0[i] + tau * tau * phi2 * w1[i];
        }
        return (v_ * modes).real();
    }
    // x, u and u' as one linear system: [x; u; u']' = [[A, B, 0], [0, 0, I], [0, 0, 0]] [x; u; u'].
    const int size = n_ + 2 * m_;
    Eigen::MatrixXd augmented = Eigen::MatrixXd::Zero(size, size);
    augmented.topLeftCorner(n_, n_) = a_ * tau;
    augmented.block(0, n_, n_, m_) = b_ * tau;
    augmented.block(n_, n_ + m_, m_, m_) = Eigen::MatrixXd::Identity(m_, m_) * tau;
    const Eigen::MatrixXd propagator = augmented.exp();
    return propagator.topLeftCorner(n_, n_) * x0 + propagator.block(0, n_, n_, m_) * u0 +
           propagator.block(0, n_ + m_, n_, m_) * du;
}

Eigen::VectorXd NetworkConfiguration::unknowns(const Eigen::VectorXd& x, const Eigen::VectorXd& u) const {
    return h_.leftCols(n_) * x + h_.rightCols(m_) * u;
}

Eigen::VectorXd NetworkConfiguration::unknowns_rate(const Eigen::VectorXd& x, const Eigen::VectorXd& u,
                                                    const Eigen::VectorXd& du) const {
    const Eigen::VectorXd xdot = a_ * x + b_ * u;
    return h_.leftCols(n_) * xdot + h_.rightCols(m_) * du;
}

}  // namespace mppt::circuit

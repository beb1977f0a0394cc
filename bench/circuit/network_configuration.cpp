/*
 * Builds, for one fixed on/off state of the switches and diodes, the linear model of the circuit
 * and steps it through pieces of time whose inputs ramp linearly. NetworkLayout numbers every
 * element's place in z, x and u once; NetworkConfiguration stamps the nodal equations with those
 * numbers, solves them once for H (z = H [x; u]), derives A and B from the capacitor branch
 * currents and inductor voltages, and the output matrices from the selection. Where A has a
 * well-conditioned eigenbasis, start caches each mode's exponential terms at the piece length and
 * the evaluators work mode by mode; otherwise they take the exponential of an augmented matrix. A
 * Piece must be filled by start, then optionally add_input_rate, before state_at, outputs_at or
 * output_per_input_rate read it.
 */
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

// Linear search by name; the first match wins, and -1 means no element has that name.
int element_index(const Circuit& c, const std::string& name) {
    for (std::size_t k = 0; k < c.elements.size(); ++k) {
        if (c.elements[k].name == name) return static_cast<int>(k);
    }
    return -1;
}

// phi1(z) = (e^z - 1)/z and phi2(z) = (e^z - 1 - z)/z^2, by their series
// near 0 where the closed forms cancel (ten terms: below 1e-17 of the sum
// for |z| < 0.1), in real arithmetic for a real z.
constexpr double kSeriesBelow = 0.1;
// Ten terms means the Horner loop below starts from z^9 / 10! and z^9 / 11!.
constexpr int kSeriesTerms = 10;

template <class T>
void phi_series(T z, T& phi1, T& phi2) {
    // Horner's rule on sum z^k / (k + 1)! and sum z^k / (k + 2)!.
    double f1 = 1.0, f2 = 1.0;  // (k + 1)!, (k + 2)! at k = kSeriesTerms - 1
    // f1 becomes 10! and f2 11!; the loop divides them down so that at each k they equal (k + 1)!
    // and (k + 2)!, ending at 1! and 2! for the constant terms.
    for (int k = 1; k <= kSeriesTerms; ++k) f1 *= k;
    f2 = f1 * (kSeriesTerms + 1);
    T s1 = 1.0 / f1, s2 = 1.0 / f2;
    for (int k = kSeriesTerms - 2; k >= 0; --k) {
        f1 /= (k + 2);
        f2 /= (k + 3);
        s1 = s1 * z + 1.0 / f1;
        s2 = s2 * z + 1.0 / f2;
    }
    phi1 = s1;
    phi2 = s2;
}

// Returns e^z, phi1 and phi2 together. A real z uses expm1 so that e - 1 keeps its digits near 0;
// for example z = 1 gives phi1 = e - 1 = 1.718 and phi2 = e - 2 = 0.718. A complex z, from an
// oscillating mode, takes std::exp and the same closed forms unless |z| < 0.1.
void phi_functions(Complex z, Complex& e, Complex& phi1, Complex& phi2) {
    if (z.imag() == 0.0) {
        const double x = z.real();
        double p1, p2;
        const double em1 = std::expm1(x);
        if (std::abs(x) < kSeriesBelow) {
            phi_series(x, p1, p2);
        } else {
            p1 = em1 / x;
            p2 = (em1 - x) / (x * x);
        }
        e = em1 + 1.0;
        phi1 = p1;
        phi2 = p2;
        return;
    }
    e = std::exp(z);
    if (std::abs(z) < kSeriesBelow) {
        phi_series(z, phi1, phi2);
    } else {
        phi1 = (e - 1.0) / z;
        phi2 = (e - 1.0 - z) / (z * z);
    }
}

}  // namespace

// Branch rows follow the node rows in element order, and inputs are numbered in element order,
// with j and the constant 1 appended last. Example: ground plus two nodes with V1, C1, L1, R1
// gives node_unknowns 2, V1 at row 2 and input 0, C1 at row 3 and state 0, unknowns 4, L1 state 1,
// j_input 1, one_input 2.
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
                // Only one pv_array is accepted; a second is refused with its file and line.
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
    // A second pass, so every inductor state comes after every capacitor state and x keeps the
    // capacitors first.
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
        // An inductor's position in the inductance matrix is its state index less the capacitor
        // count.
        const int i1 = state_of[element_index(c, e.controlling)] - capacitors;
        const int i2 = state_of[element_index(c, e.second)] - capacitors;
        // The mutual term is k sqrt(L1 L2), added on both sides so the matrix stays symmetric; two
        // K elements on the same pair add up.
        const double mutual = e.value * std::sqrt(l(i1, i1) * l(i2, i2));
        l(i1, i2) += mutual;
        l(i2, i1) += mutual;
    }
    // Cholesky succeeds only for a positive definite matrix; two 1 mH inductors with k = 1.2 give
    // [[1, 1.2], [1.2, 1]] mH, which is indefinite and refused.
    Eigen::LLT<Eigen::MatrixXd> llt(l);
    if (n_l > 0 && llt.info() != Eigen::Success) {
        throw std::invalid_argument("the inductors' couplings make their inductance matrix singular or indefinite "
                                    "(the coefficients of the K elements together are too large)");
    }
    // The inverse comes from solving against the identity; with no inductors the empty matrix is
    // kept.
    inverse_inductance = n_l > 0 ? Eigen::MatrixXd(llt.solve(Eigen::MatrixXd::Identity(n_l, n_l))) : l;
}

// Stamps mna z = rhs [x; u], where rhs has one column per state and then one per input, and keeps
// H = mna^-1 rhs.
NetworkConfiguration::NetworkConfiguration(const Circuit& c, const NetworkLayout& layout, const std::vector<bool>& on,
                                           const std::vector<DiodeLine>& lines, double g_array,
                                           const Eigen::MatrixXd& selection)
    : n_(layout.states), m_(layout.inputs) {
    const int nz = layout.unknowns;
    Eigen::MatrixXd mna = Eigen::MatrixXd::Zero(nz, nz);
    Eigen::MatrixXd rhs = Eigen::MatrixXd::Zero(nz, n_ + m_);  // columns: x then u
    auto idx = [](NodeId n) { return NetworkLayout::node_index(n); };
    // A conductance between a and b; any entry on ground's side is dropped because ground has no
    // row.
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
    // Maps an element to its device position, the index that `on` and `lines` use.
    for (std::size_t d = 0; d < layout.devices.size(); ++d) device_of[layout.devices[d]] = static_cast<int>(d);

    for (std::size_t k = 0; k < c.elements.size(); ++k) {
        const Element& e = c.elements[k];
        const std::vector<NodeId>& nd = e.nodes;
        switch (e.kind) {
            case ElementKind::resistor:
                conductance(nd[0], nd[1], 1.0 / e.value);
                break;
            case ElementKind::capacitor: {
                // A capacitor is stamped as a voltage source equal to its own state voltage; its
                // branch current, solved here, then gives C dv/dt.
                const int row = layout.branch_of[k];
                branch_current(row, nd[0], nd[1]);
                branch_voltage(row, nd[0], nd[1]);
                rhs(row, layout.state_of[k]) = 1.0;
                break;
            }
            case ElementKind::inductor:
                // The inductor current is a state, so it enters as a known current leaving nd[0]
                // and entering nd[1].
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
                // The source's value flows out of nd[0] and into nd[1] through the external
                // network.
                inject(nd[0], x_of_u + layout.input_of[k], -1.0);
                inject(nd[1], x_of_u + layout.input_of[k], 1.0);
                break;
            case ElementKind::vcvs: {
                const int row = layout.branch_of[k];
                branch_current(row, nd[0], nd[1]);
                branch_voltage(row, nd[0], nd[1]);
                // Makes the branch equation v_a - v_b - value (v_c - v_d) = 0.
                if (idx(nd[2]) >= 0) mna(row, idx(nd[2])) -= e.value;
                if (idx(nd[3]) >= 0) mna(row, idx(nd[3])) += e.value;
                break;
            }
            case ElementKind::ccvs: {
                const int row = layout.branch_of[k];
                branch_current(row, nd[0], nd[1]);
                branch_voltage(row, nd[0], nd[1]);
                // Subtracts value times the controlling element's branch current, so v_a - v_b =
                // value i_ctrl.
                for (std::size_t s = 0; s < c.elements.size(); ++s) {
                    if (c.elements[s].name == e.controlling) mna(row, layout.branch_of[s]) -= e.value;
                }
                break;
            }
            case ElementKind::cccs:
                for (std::size_t s = 0; s < c.elements.size(); ++s) {
                    if (c.elements[s].name != e.controlling) continue;
                    const int ctrl = layout.branch_of[s];
                    // On a node row the branch columns count current leaving the node, so value
                    // i_ctrl leaves nd[0] and enters nd[1].
                    if (idx(nd[0]) >= 0) mna(idx(nd[0]), ctrl) += e.value;
                    if (idx(nd[1]) >= 0) mna(idx(nd[1]), ctrl) -= e.value;
                }
                break;
            case ElementKind::vccs:
                // A current value (v_c - v_d) leaving nd[0] and entering nd[1].
                for (int side = 0; side < 2; ++side) {
                    const int out = idx(nd[side]);
                    if (out < 0) continue;
                    const double sign = side == 0 ? 1.0 : -1.0;
                    if (idx(nd[2]) >= 0) mna(out, idx(nd[2])) += sign * e.value;
                    if (idx(nd[3]) >= 0) mna(out, idx(nd[3])) -= sign * e.value;
                }
                break;
            case ElementKind::vswitch: {
                // The switch is a plain resistor, ron_ohm when conducting and roff_ohm otherwise.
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
                    // An off diode is a fixed large resistance rather than an open, which keeps
                    // its nodes from floating.
                    conductance(nd[0], nd[1], 1.0 / kDiodeOffResistance_ohm);
                }
                break;
            }
            case ElementKind::pv_array:
                // The array is its Norton form: g_array across it and the current j, from input
                // column j_input, entering nd[0].
                conductance(nd[0], nd[1], g_array);
                inject(nd[0], x_of_u + layout.j_input, 1.0);
                inject(nd[1], x_of_u + layout.j_input, -1.0);
                break;
            case ElementKind::coupling:
                break;
        }
    }
    // Full pivoting is used so isInvertible can refuse a singular system instead of returning a
    // meaningless H.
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
        // The capacitor's branch row of H is its current, so dividing by C gives the row of dv/dt.
        if (e.kind == ElementKind::capacitor) rates.row(layout.state_of[k]) = h_.row(layout.branch_of[k]) / e.value;
    }
    const int n_l = static_cast<int>(layout.inductors.size());
    if (n_l > 0) {
        Eigen::MatrixXd voltages = Eigen::MatrixXd::Zero(n_l, n_ + m_);
        for (int a = 0; a < n_l; ++a) {
            const Element& e = c.elements[layout.inductors[a]];
            // Each inductor's voltage is v_a - v_b from the node rows of H; L^-1 times these,
            // mutual terms included, gives the current rates.
            if (idx(e.nodes[0]) >= 0) voltages.row(a) += h_.row(idx(e.nodes[0]));
            if (idx(e.nodes[1]) >= 0) voltages.row(a) -= h_.row(idx(e.nodes[1]));
        }
        rates.bottomRows(n_l) = layout.inverse_inductance * voltages;
    }
    a_ = rates.leftCols(n_);
    b_ = rates.rightCols(m_);

    // The outputs split the same way as z: ox_ multiplies the state and ou_ the inputs.
    const Eigen::MatrixXd outputs = selection * h_;
    ox_ = outputs.leftCols(n_);
    ou_ = outputs.rightCols(m_);
    if (n_ > 0) {
        Eigen::EigenSolver<Eigen::MatrixXd> eigen(a_);
        // When the eigensolver fails, modal_ stays false and the exponential path is used.
        if (eigen.info() == Eigen::Success) {
            lambda_ = eigen.eigenvalues();
            v_ = eigen.eigenvectors();
            Eigen::PartialPivLU<Eigen::MatrixXcd> vlu(v_);
            v_inv_ = vlu.inverse();
            const double condition =
                v_.cwiseAbs().rowwise().sum().maxCoeff() * v_inv_.cwiseAbs().rowwise().sum().maxCoeff();
            modal_ = std::isfinite(condition) && condition < kMaxModalCondition;
            // Precomputed once so each piece needs only vector products.
            w_ = v_inv_ * b_.cast<Complex>();
            oxv_ = ox_.cast<Complex>() * v_;
        }
    }
    // The const evaluators write into these two buffers, so calls on one configuration from
    // several threads at once would share them.
    modes_.resize(n_);
    scratch_.resize(n_);
}

void NetworkConfiguration::start(Piece& p, double h, const Eigen::VectorXd& x0, const Eigen::VectorXd& u0,
                                 const Eigen::VectorXd& du) const {
    p.h = h;
    p.at_h.resize(3 * n_);
    // at_h packs e, phi1 and phi2 for each mode in threes, so modes_at can reuse them at tau = h.
    for (int i = 0; i < n_; ++i) phi_functions(lambda_[i] * h, p.at_h[3 * i], p.at_h[3 * i + 1], p.at_h[3 * i + 2]);
    p.x0 = x0;
    p.u0 = u0;
    p.du = du;
    p.ou_u0.noalias() = ou_ * u0;
    p.ou_du.noalias() = ou_ * du;
    // The modal projections are filled only when the modal path is on; the exponential path reads
    // x0, u0 and du.
    if (modal_) {
        p.y0.noalias() = v_inv_ * x0.cast<Complex>();
        p.w0.noalias() = w_ * u0.cast<Complex>();
        p.w1.noalias() = w_ * du.cast<Complex>();
    }
}

void NetworkConfiguration::add_input_rate(Piece& p, int input, double rate) const {
    // Keeps du, its direct output share and its modal projection in step, so a rate can change
    // after start without redoing the phi values.
    p.du[input] += rate;
    p.ou_du += ou_.col(input) * rate;
    if (modal_) p.w1 += w_.col(input) * rate;
}

// The modal amplitudes at tau: e^(L tau) y0 + tau phi1(L tau) w0 + tau^2 phi2(L tau) w1.
void NetworkConfiguration::modes_at(const Piece& p, double tau, Eigen::VectorXcd& modes) const {
    // Only an exact match with p.h takes the cached values; any other tau recomputes them.
    const bool at_end = tau == p.h;
    for (int i = 0; i < n_; ++i) {
        Complex e, phi1, phi2;
        if (at_end) {
            e = p.at_h[3 * i];
            phi1 = p.at_h[3 * i + 1];
            phi2 = p.at_h[3 * i + 2];
        } else {
            phi_functions(lambda_[i] * tau, e, phi1, phi2);
        }
        // Each mode solves y' = lambda y + w0 + s w1; for lambda = 0 the factors are 1, 1 and 1/2,
        // leaving y0 + tau w0 + tau^2 w1 / 2, plain integration.
        modes[i] = e * p.y0[i] + tau * (phi1 * p.w0[i] + tau * phi2 * p.w1[i]);
    }
}

Eigen::VectorXd NetworkConfiguration::exact_state(const Piece& p, double tau) const {
    // x, u and u' as one linear system: [x; u; u']' = [[A, B, 0], [0, 0, I], [0, 0, 0]] [x; u; u'].
    const int size = n_ + 2 * m_;
    Eigen::MatrixXd augmented = Eigen::MatrixXd::Zero(size, size);
    // Scaling every block by tau makes exp(augmented) the propagator over tau; its top row gives x
    // from x0, u0 and du. The exponential is recomputed on every call.
    augmented.topLeftCorner(n_, n_) = a_ * tau;
    augmented.block(0, n_, n_, m_) = b_ * tau;
    augmented.block(n_, n_ + m_, m_, m_) = Eigen::MatrixXd::Identity(m_, m_) * tau;
    const Eigen::MatrixXd propagator = augmented.exp();
    return propagator.topLeftCorner(n_, n_) * p.x0 + propagator.block(0, n_, n_, m_) * p.u0 +
           propagator.block(0, n_ + m_, n_, m_) * p.du;
}

void NetworkConfiguration::state_at(const Piece& p, double tau, Eigen::VectorXd& x) const {
    // With no state there is nothing to evolve, and x stays x0.
    if (n_ == 0) {
        x = p.x0;
    } else if (modal_) {
        modes_at(p, tau, modes_);
        x.noalias() = (v_ * modes_).real();
    } else {
        x = exact_state(p, tau);
    }
}

void NetworkConfiguration::outputs_at(const Piece& p, double tau, Eigen::VectorXd& out,
                                      Eigen::VectorXd* rates) const {
    // Complex modes come in conjugate pairs, so only the real part of each product is kept.
    if (n_ > 0 && modal_) {
        // Small sizes: the sums written out beat a general product.
        modes_at(p, tau, modes_);
        const Eigen::Index k = oxv_.rows();
        out.resize(k);
        for (Eigen::Index r = 0; r < k; ++r) {
            double sum = p.ou_u0[r] + tau * p.ou_du[r];
            for (int i = 0; i < n_; ++i) sum += (oxv_(r, i) * modes_[i]).real();
            out[r] = sum;
        }
        if (rates != nullptr) {
            // The modes' own rates: L modes + w0 + tau w1.
            for (int i = 0; i < n_; ++i) scratch_[i] = lambda_[i] * modes_[i] + p.w0[i] + tau * p.w1[i];
            rates->resize(k);
            for (Eigen::Index r = 0; r < k; ++r) {
                double sum = p.ou_du[r];
                for (int i = 0; i < n_; ++i) sum += (oxv_(r, i) * scratch_[i]).real();
                (*rates)[r] = sum;
            }
        }
        return;
    }
    // Without modes, outputs come from x and u, and their rates from x' = A x + B u plus ou_ times
    // du.
    Eigen::VectorXd x;
    state_at(p, tau, x);
    const Eigen::VectorXd u = p.u0 + tau * p.du;
    out.noalias() = ox_ * x + ou_ * u;
    if (rates != nullptr) rates->noalias() = ox_ * (a_ * x + b_ * u) + ou_ * p.du;
}

// The output's change at s = h per unit of du[input]. Through the state each mode contributes h^2
// phi2(lambda h) w; for lambda = 0 that is h^2 / 2 times w, the integral of the ramp. The direct
// share adds ou_ times h.
double NetworkConfiguration::output_per_input_rate(const Piece& p, int output, int input) const {
    double through_state = 0.0;
    if (n_ > 0 && modal_) {
        Complex sum = 0.0;
        for (int i = 0; i < n_; ++i) sum += oxv_(output, i) * (p.h * p.h * p.at_h[3 * i + 2] * w_(i, input));
        through_state = sum.real();
    } else if (n_ > 0) {
        // Without modes, the same quantity is the state after h from zero under a unit ramp on
        // this input alone.
        Piece unit = p;
        unit.du = Eigen::VectorXd::Zero(m_);
        unit.du[input] = 1.0;
        unit.x0 = Eigen::VectorXd::Zero(n_);
        unit.u0 = Eigen::VectorXd::Zero(m_);
        through_state = ox_.row(output).dot(exact_state(unit, p.h));
    }
    return through_state + ou_(output, input) * p.h;
}

void NetworkConfiguration::outputs_of(const Eigen::VectorXd& x, const Eigen::VectorXd& u, Eigen::VectorXd& out) const {
    // Outputs at one instant, straight from the state and inputs with no piece involved.
    out.noalias() = ox_ * x;
    out.noalias() += ou_ * u;
}

}  // namespace mppt::circuit

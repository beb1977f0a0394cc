#include "circuit/pwl_engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "circuit/circuit_checks.hpp"
#include "circuit/source_waveform.hpp"

namespace mppt::circuit {

namespace {

// Configurations kept at once (2^devices are possible; a converter visits
// a handful). A full cache is emptied and refilled as the run goes on.
constexpr std::size_t kMaxConfigurations = 256;
// Changes of state in one call of advance_to beyond which the circuit is
// taken to chatter (a switch or diode that changes state without end).
constexpr long kMaxChangesPerAdvance = 200000;
// Candidates for a change of state inside a piece: the cubic through the
// piece's ends (values and rates) is looked at in this many places.
constexpr int kEventSamples = 16;
// Iterations of the array's one-unknown equation.
constexpr int kMaxArrayIterations = 40;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string time_text(double t_s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g s", t_s);
    return buf;
}

}  // namespace

PwlEngine::PwlEngine(Circuit circuit, const EngineOptions& options)
    : circuit_(std::move(circuit)), options_(options), layout_((check_circuit(circuit_), circuit_)) {
    if (layout_.devices.size() > 63) {
        throw std::invalid_argument("the circuit has " + std::to_string(layout_.devices.size()) +
                                    " switches and diodes; the engine takes at most 63");
    }
    const double i_high = options_.current_scale_a > 0.0 ? options_.current_scale_a : 10.0;
    selection_ = Eigen::MatrixXd::Zero(0, layout_.unknowns);
    // A voltage between two nodes as a row over z.
    auto between = [&](NodeId a, NodeId b) {
        Eigen::RowVectorXd row = Eigen::RowVectorXd::Zero(layout_.unknowns);
        if (NetworkLayout::node_index(a) >= 0) row[NetworkLayout::node_index(a)] += 1.0;
        if (NetworkLayout::node_index(b) >= 0) row[NetworkLayout::node_index(b)] -= 1.0;
        return row;
    };
    for (int k : layout_.devices) {
        const Element& e = circuit_.elements[k];
        if (e.kind == ElementKind::diode) {
            try {
                diode_lines_.push_back(fit_diode(e.diode_model, i_high / 100.0, i_high));
            } catch (const std::invalid_argument& error) {
                throw std::invalid_argument(where_of(e) + error.what());
            }
            add_output(between(e.nodes[0], e.nodes[1]));
        } else {
            diode_lines_.push_back({});
            add_output(between(e.nodes[2], e.nodes[3]));
        }
        on_.push_back(e.kind == ElementKind::vswitch && e.initially_on);
    }
    terminal_output_ = layout_.array >= 0 ? add_output(between(circuit_.elements[layout_.array].nodes[0],
                                                               circuit_.elements[layout_.array].nodes[1]))
                                          : add_output(between(kGround, kGround));
    changed_.assign(on_.size(), false);
    x_ = Eigen::VectorXd::Zero(layout_.states);
    for (std::size_t k = 0; k < circuit_.elements.size(); ++k) {
        const Element& e = circuit_.elements[k];
        if (layout_.state_of[k] >= 0 && e.has_initial_condition) x_[layout_.state_of[k]] = e.initial_condition;
    }
    g_array_ = 1e-3;
    inputs(0.0, u_, nullptr);
    configuration();  // the equations of the starting state: singular ones are refused now
    out_ = Eigen::VectorXd::Zero(selection_.rows());
}

PwlEngine::~PwlEngine() = default;

int PwlEngine::add_output(const Eigen::RowVectorXd& row) {
    selection_.conservativeResize(selection_.rows() + 1, Eigen::NoChange);
    selection_.row(selection_.rows() - 1) = row;
    cache_.clear();
    config_ = nullptr;
    out_ = Eigen::VectorXd::Zero(selection_.rows());
    return static_cast<int>(selection_.rows() - 1);
}

int PwlEngine::node_probe(NodeId node) {
    Eigen::RowVectorXd row = Eigen::RowVectorXd::Zero(layout_.unknowns);
    if (NetworkLayout::node_index(node) >= 0) row[NetworkLayout::node_index(node)] = 1.0;
    const int at = add_output(row);
    settled_ = false;
    return at;
}

int PwlEngine::source_probe(const std::string& name) {
    for (std::size_t k = 0; k < circuit_.elements.size(); ++k) {
        const Element& e = circuit_.elements[k];
        if (e.name == name && e.kind == ElementKind::voltage_source) {
            Eigen::RowVectorXd row = Eigen::RowVectorXd::Zero(layout_.unknowns);
            row[layout_.branch_of[k]] = 1.0;
            const int at = add_output(row);
            settled_ = false;
            return at;
        }
    }
    throw std::invalid_argument("no voltage source named " + name);
}

std::vector<std::string> PwlEngine::diode_fit_notes() const {
    std::vector<std::string> notes;
    for (std::size_t d = 0; d < layout_.devices.size(); ++d) {
        const Element& e = circuit_.elements[layout_.devices[d]];
        if (e.kind != ElementKind::diode) continue;
        const DiodeLine& l = diode_lines_[d];
        char buf[256];
        std::snprintf(buf, sizeof buf, "on-state %.6g V + %.6g ohm, fitted from %.3g A to %.3g A, worst error %.3g V",
                      l.v_on_v, l.r_on_ohm, l.i_low_a, l.i_high_a, l.worst_error_v);
        notes.push_back(where_of(e) + buf);
    }
    return notes;
}

const DiodeLine& PwlEngine::diode_line(const std::string& name) const {
    for (std::size_t d = 0; d < layout_.devices.size(); ++d) {
        if (circuit_.elements[layout_.devices[d]].name == name) return diode_lines_[d];
    }
    throw std::invalid_argument("no diode named " + name);
}

void PwlEngine::set_external(double value) {
    if (value != external_) settled_ = false;
    external_ = value;
}

void PwlEngine::set_array(const ArrayCurve* curve, double conductance_s) {
    if (curve != curve_) settled_ = false;
    curve_ = curve;
    // Only a change that matters rebuilds the configurations: the split is
    // exact for any G, a G near the curve's slope only makes j smoother.
    if (conductance_s > 0.0 && !(conductance_s < 4.0 * g_array_ && conductance_s > 0.25 * g_array_)) {
        g_array_ = conductance_s;
        cache_.clear();
        config_ = nullptr;
        settled_ = false;
    }
}

void PwlEngine::set_initial_node_voltage(NodeId node, double v) {
    for (std::size_t k = 0; k < circuit_.elements.size(); ++k) {
        const Element& e = circuit_.elements[k];
        if (e.kind != ElementKind::capacitor) continue;
        if (e.nodes[0] == node && e.nodes[1] == kGround) x_[layout_.state_of[k]] = v;
        if (e.nodes[1] == node && e.nodes[0] == kGround) x_[layout_.state_of[k]] = -v;
    }
    settled_ = false;
}

std::uint64_t PwlEngine::key() const {
    std::uint64_t k = 0;
    for (std::size_t d = 0; d < on_.size(); ++d) {
        if (on_[d]) k |= std::uint64_t{1} << d;
    }
    return k;
}

const NetworkConfiguration& PwlEngine::configuration() {
    const std::uint64_t k = key();
    auto found = cache_.find(k);
    if (found != cache_.end()) return *found->second;
    if (cache_.size() >= kMaxConfigurations) cache_.clear();
    std::unique_ptr<NetworkConfiguration> built;
    try {
        built = std::make_unique<NetworkConfiguration>(circuit_, layout_, on_, diode_lines_, g_array_, selection_);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(error.what()) + " (at t = " + time_text(t_s_) + "; " + state_names() + ")");
    }
    ++built_;
    return *cache_.emplace(k, std::move(built)).first->second;
}

std::string PwlEngine::state_names() const {
    std::string out;
    for (std::size_t d = 0; d < on_.size(); ++d) {
        if (!out.empty()) out += ", ";
        out += circuit_.elements[layout_.devices[d]].name;
        out += on_[d] ? " on" : " off";
    }
    return out.empty() ? "no switches or diodes" : out;
}

void PwlEngine::inputs(double t_s, Eigen::VectorXd& u, Eigen::VectorXd* slopes) const {
    u.setZero(layout_.inputs);
    if (slopes != nullptr) slopes->setZero(layout_.inputs);
    for (std::size_t k = 0; k < circuit_.elements.size(); ++k) {
        const int at = layout_.input_of[k];
        if (at < 0) continue;
        const WaveformPiece piece = waveform_at(circuit_.elements[k].waveform, t_s, external_);
        u[at] = piece.value;
        if (slopes != nullptr) (*slopes)[at] = piece.slope_per_s;
    }
    u[layout_.j_input] = j_;
    u[layout_.one_input] = 1.0;
}

// The array's Norton current j for which the network's terminal voltage
// a + b j and the curve agree: j = I(a + b j) + G (a + b j). Its left side
// minus its right falls monotonically in j (b G < 1 for a passive network),
// so the secant method finds the one root.
double PwlEngine::solve_array(double a, double b, double j_guess) const {
    if (curve_ == nullptr) return 0.0;
    auto residual = [&](double j) {
        const double v = a + b * j;
        return curve_->current(v, i_array_) + g_array_ * v - j;
    };
    if (std::abs(b * g_array_) < 1e-13) return residual(0.0);  // the terminal voltage does not depend on j
    double j0 = j_guess, r0 = residual(j0);
    double j1 = j0 + r0, r1 = residual(j1);
    for (int k = 0; k < kMaxArrayIterations; ++k) {
        const double scale = 1e-13 * (1.0 + std::abs(j1));
        if (std::abs(r1) <= scale || r1 == r0) return j1;
        const double j2 = j1 - r1 * (j1 - j0) / (r1 - r0);
        j0 = j1;
        r0 = r1;
        j1 = j2;
        r1 = residual(j1);
    }
    throw std::runtime_error("the array's current does not settle at t = " + time_text(t_s_) +
                             " (the array's terminals see a network it cannot be solved against)");
}

// j at the present instant, from the terminal voltage a + b j of the state.
void PwlEngine::solve_start_current(const NetworkConfiguration& c, Eigen::VectorXd& u) {
    if (layout_.array < 0 || curve_ == nullptr) {
        j_ = 0.0;
        u[layout_.j_input] = 0.0;
        c.outputs_of(x_, u, out_);
        return;
    }
    u[layout_.j_input] = 0.0;
    c.outputs_of(x_, u, out_);
    const double a = out_[terminal_output_];
    const double b = c.output_per_input(terminal_output_, layout_.j_input);
    j_ = solve_array(a, b, j_);
    u[layout_.j_input] = j_;
    c.add_input(out_, layout_.j_input, j_);
    i_array_ = j_ - g_array_ * out_[terminal_output_];
}

// The piece of length h from the present state: its inputs, and the end
// value j1 of the array's current, which the end state depends on linearly.
void PwlEngine::make_piece(double h) {
    config_ = &configuration();
    const NetworkConfiguration& c = *config_;
    inputs(t_s_, u_, &slopes_);
    u_[layout_.j_input] = j_;
    slopes_[layout_.j_input] = 0.0;
    c.start(piece_, h, x_, u_, slopes_);
    if (layout_.array < 0 || curve_ == nullptr) return;
    c.outputs_at(piece_, h, out1_, nullptr);
    const double per_rate = c.output_per_input_rate(piece_, terminal_output_, layout_.j_input);
    // Terminal voltage at the end: out1 + per_rate (j1 - j0) / h = a + b j1.
    const double b = per_rate / h;
    const double a = out1_[terminal_output_] - b * j_;
    const double j1 = solve_array(a, b, j_);
    c.add_input_rate(piece_, layout_.j_input, (j1 - j_) / h);
}

double PwlEngine::event_value(std::size_t d, double output) const {
    const Element& e = circuit_.elements[layout_.devices[d]];
    if (e.kind == ElementKind::vswitch) {
        const SwitchModel& m = e.switch_model;
        return on_[d] ? (m.vt_v - m.vh_v) - output : output - (m.vt_v + m.vh_v);
    }
    const DiodeLine& l = diode_lines_[d];
    const double tol_i = 1e-9 * options_.current_scale_a, tol_v = 1e-9 * (1.0 + std::abs(l.v_on_v));
    if (on_[d]) return -(output - l.v_on_v) / l.r_on_ohm - tol_i;  // the current falls below zero
    return output - l.v_on_v - tol_v;                               // the voltage rises past the knee
}

double PwlEngine::event_rate(std::size_t d, double rate) const {
    const Element& e = circuit_.elements[layout_.devices[d]];
    if (e.kind == ElementKind::vswitch) return on_[d] ? -rate : rate;
    return on_[d] ? -rate / diode_lines_[d].r_on_ohm : rate;
}

void PwlEngine::toggle(std::size_t d) {
    on_[d] = !on_[d];
    changed_[d] = true;
    if (on_change_) on_change_(circuit_.elements[layout_.devices[d]], t_s_, on_[d]);
}

// Makes every switch and diode agree with the circuit at this instant:
// one that should change does, and the rest are looked at again in the new
// configuration, until none should.
void PwlEngine::settle() {
    const std::size_t limit = 4 * on_.size() + 4;
    std::vector<int> changes(on_.size(), 0);
    for (std::size_t round = 0;; ++round) {
        inputs(t_s_, u_, nullptr);
        const NetworkConfiguration& c = configuration();
        solve_start_current(c, u_);
        std::size_t worst = on_.size();
        double worst_value = 0.0;
        for (std::size_t d = 0; d < on_.size(); ++d) {
            const double value = event_value(d, out_[static_cast<Eigen::Index>(d)]);
            if (value > 0.0 && (worst == on_.size() || value > worst_value)) {
                worst = d;
                worst_value = value;
            }
        }
        if (worst == on_.size()) break;
        if (round >= limit) {
            std::string names;
            for (std::size_t d = 0; d < on_.size(); ++d) {
                if (changes[d] < 2) continue;
                const Element& e = circuit_.elements[layout_.devices[d]];
                names += "\n  " + where_of(e) + "changed state " + std::to_string(changes[d]) + " times";
            }
            throw std::runtime_error("no consistent state of the switches and diodes at t = " + time_text(t_s_) +
                                     ": they keep changing each other" + names);
        }
        ++changes[worst];
        toggle(worst);
    }
    settled_ = true;
    // The states found at the start are where the circuit starts, not changes.
    if (!started_) changed_.assign(on_.size(), false);
    started_ = true;
}

// The first change of state inside the piece: its time (tau, from the
// piece's start) and its device; false when none.
bool PwlEngine::first_event(double& tau, std::size_t& device) {
    const NetworkConfiguration& c = *config_;
    const double h = piece_.h;
    c.outputs_at(piece_, 0.0, out0_, &rate0_);
    c.outputs_at(piece_, h, out1_, &rate1_);
    auto exact = [&](std::size_t d, double t) {
        c.outputs_at(piece_, t, out_t_, nullptr);
        return event_value(d, out_t_[static_cast<Eigen::Index>(d)]);
    };
    tau = kInfinity;
    device = on_.size();
    for (std::size_t d = 0; d < on_.size(); ++d) {
        const auto at = static_cast<Eigen::Index>(d);
        const double e0 = event_value(d, out0_[at]), e1 = event_value(d, out1_[at]);
        if (e0 > 0.0) {  // already past: it changes at the piece's start
            tau = 0.0;
            device = d;
            return true;
        }
        // The cubic through (0, e0, e0') and (h, e1, e1') in s = t/h.
        const double m0 = event_rate(d, rate0_[at]) * h, m1 = event_rate(d, rate1_[at]) * h;
        if (e1 <= 0.0 && m0 <= 0.0 && m1 >= 0.0) continue;  // convex-like: stays below where both ends are
        auto cubic = [&](double q) {
            const double q2 = q * q, q3 = q2 * q;
            return (2 * q3 - 3 * q2 + 1) * e0 + (q3 - 2 * q2 + q) * m0 + (-2 * q3 + 3 * q2) * e1 + (q3 - q2) * m1;
        };
        double hi = kInfinity, lo_q = 0.0, hi_q = 1.0;
        for (int k = 1; k <= kEventSamples; ++k) {
            const double q = static_cast<double>(k) / kEventSamples;
            if (k < kEventSamples ? cubic(q) > 0.0 : e1 > 0.0) {
                hi_q = q;
                break;
            }
            lo_q = q;
        }
        if (e1 > 0.0) {
            hi = h;
        } else if (hi_q < 1.0 && exact(d, hi_q * h) > 0.0) {
            hi = hi_q * h;
        } else {
            continue;
        }
        // The cubic's crossing between its samples, as the first guess.
        for (int k = 0; k < 40; ++k) {
            const double mid = 0.5 * (lo_q + hi_q);
            (cubic(mid) > 0.0 ? hi_q : lo_q) = mid;
        }
        const double guess = std::min(hi, 0.5 * (lo_q + hi_q) * h);
        if (guess >= tau) continue;
        const double t = refine_event(d, 0.0, hi, guess);
        if (t < tau) {
            tau = t;
            device = d;
        }
    }
    if (device == on_.size()) return false;
    // A device whose crossing the cubic placed later may have crossed first.
    for (std::size_t d = 0; d < on_.size(); ++d) {
        if (d == device || tau <= 0.0) continue;
        if (exact(d, tau) > 0.0) {
            tau = refine_event(d, 0.0, tau, 0.5 * tau);
            device = d;
        }
    }
    return true;
}

// The crossing of the device's event function through zero in [lo, hi]
// (below zero at lo, above at hi): Newton's method on the exact solution,
// kept inside the bracket by bisection.
double PwlEngine::refine_event(std::size_t d, double lo, double hi, double guess) {
    const NetworkConfiguration& c = *config_;
    const auto at = static_cast<Eigen::Index>(d);
    const double tol = 1e-13 * piece_.h + 1e-18;
    double t = std::clamp(guess, lo, hi);
    for (int k = 0; k < 100; ++k) {
        c.outputs_at(piece_, t, out_t_, &rate_t_);
        const double value = event_value(d, out_t_[at]);
        const double rate = event_rate(d, rate_t_[at]);
        (value > 0.0 ? hi : lo) = t;
        if (hi - lo <= tol) break;
        double next = rate != 0.0 ? t - value / rate : 0.5 * (lo + hi);
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (std::abs(next - t) <= tol) {
            t = next;
            break;
        }
        t = next;
    }
    return std::clamp(t, lo, hi);
}

void PwlEngine::accept(double tau) {
    const NetworkConfiguration& c = *config_;
    c.state_at(piece_, tau, x_);
    j_ = piece_.u0[layout_.j_input] + tau * piece_.du[layout_.j_input];
    u_ = piece_.u0 + tau * piece_.du;
    c.outputs_of(x_, u_, out_);
    i_array_ = j_ - g_array_ * out_[terminal_output_];
}

void PwlEngine::advance_to(double t_end_s, const std::function<void(double)>& on_point) {
    long changes = 0;
    const double t_start = t_s_;
    while (t_s_ < t_end_s) {
        if (!settled_) settle();
        double t_next = t_end_s;
        for (const Element& e : circuit_.elements) {
            if (e.kind == ElementKind::voltage_source || e.kind == ElementKind::current_source) {
                t_next = std::min(t_next, next_corner_s(e.waveform, t_s_));
            }
        }
        if (options_.max_segment_s > 0.0) t_next = std::min(t_next, t_s_ + options_.max_segment_s);
        const double h = t_next - t_s_;
        if (!(h > 0.0)) {
            t_s_ = t_next;
            continue;
        }
        make_piece(h);
        double tau = h;
        std::size_t device = 0;
        const bool event = first_event(tau, device) && tau < h;
        accept(event ? tau : h);
        t_s_ = event ? t_s_ + tau : t_next;
        if (event) {
            toggle(device);
            settled_ = false;
            if (++changes > kMaxChangesPerAdvance) {
                const Element& e = circuit_.elements[layout_.devices[device]];
                throw std::runtime_error(where_of(e) + "changes state more than " +
                                         std::to_string(kMaxChangesPerAdvance) + " times between t = " +
                                         time_text(t_start) + " and " + time_text(t_end_s) + ": the circuit chatters");
            }
        }
        if (on_point) on_point(t_s_);
    }
}

// All of z at the last point (for looking at any node or branch).
Eigen::VectorXd PwlEngine::unknowns() const {
    const auto found = cache_.find(key());
    if (found == cache_.end()) return Eigen::VectorXd::Zero(layout_.unknowns);
    const Eigen::MatrixXd& h = found->second->h();
    return h.leftCols(layout_.states) * x_ + h.rightCols(layout_.inputs) * u_;
}

double PwlEngine::node_voltage(NodeId node) const {
    const int i = NetworkLayout::node_index(node);
    return i >= 0 ? unknowns()[i] : 0.0;
}

double PwlEngine::source_current(const std::string& name) const {
    for (std::size_t k = 0; k < circuit_.elements.size(); ++k) {
        const Element& e = circuit_.elements[k];
        if (e.name == name && e.kind == ElementKind::voltage_source) return unknowns()[layout_.branch_of[k]];
    }
    throw std::invalid_argument("no voltage source named " + name);
}

double PwlEngine::array_current() const { return i_array_; }

std::vector<const Element*> PwlEngine::unswitched() const {
    std::vector<const Element*> out;
    for (std::size_t d = 0; d < on_.size(); ++d) {
        const Element& e = circuit_.elements[layout_.devices[d]];
        if (e.kind == ElementKind::vswitch && !changed_[d]) out.push_back(&e);
    }
    return out;
}

}  // namespace mppt::circuit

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

struct PwlEngine::Segment {
    const NetworkConfiguration* config = nullptr;
    double h = 0.0;
    Eigen::VectorXd x0, u0, du;  // du: the inputs' rates over the piece (the array's j included)
    Eigen::VectorXd x1;          // the state at its end
};

PwlEngine::PwlEngine(Circuit circuit, const EngineOptions& options)
    : circuit_(std::move(circuit)), options_(options), layout_((check_circuit(circuit_), circuit_)) {
    if (layout_.devices.size() > 63) {
        throw std::invalid_argument("the circuit has " + std::to_string(layout_.devices.size()) +
                                    " switches and diodes; the engine takes at most 63");
    }
    const double i_high = options_.current_scale_a > 0.0 ? options_.current_scale_a : 10.0;
    for (int k : layout_.devices) {
        const Element& e = circuit_.elements[k];
        if (e.kind == ElementKind::diode) {
            try {
                diode_lines_.push_back(fit_diode(e.diode_model, i_high / 100.0, i_high));
            } catch (const std::invalid_argument& error) {
                throw std::invalid_argument(where_of(e) + error.what());
            }
        } else {
            diode_lines_.push_back({});
        }
        on_.push_back(e.kind == ElementKind::vswitch && e.initially_on);
    }
    changed_.assign(on_.size(), false);
    x_ = Eigen::VectorXd::Zero(layout_.states);
    for (std::size_t k = 0; k < circuit_.elements.size(); ++k) {
        const Element& e = circuit_.elements[k];
        if (layout_.state_of[k] >= 0 && e.has_initial_condition) x_[layout_.state_of[k]] = e.initial_condition;
    }
    g_array_ = 1e-3;
    configuration();  // the equations of the starting state: singular ones are refused now
    z_ = Eigen::VectorXd::Zero(std::max(layout_.unknowns, 1));
}

PwlEngine::~PwlEngine() = default;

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
    curve_ = curve;
    settled_ = false;
    // Only a change that matters rebuilds the configurations: the split is
    // exact for any G, a G near the curve's slope only makes j smoother.
    if (conductance_s > 0.0 && !(conductance_s < 4.0 * g_array_ && conductance_s > 0.25 * g_array_)) {
        g_array_ = conductance_s;
        cache_.clear();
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
        built = std::make_unique<NetworkConfiguration>(circuit_, layout_, on_, diode_lines_, g_array_);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(error.what()) + " (at t = " + time_text(t_s_) + "; " + state_names() + ")");
    }
    ++built_;
    return *cache_.emplace(k, std::move(built)).first->second;
}

std::string PwlEngine::state_names() const {
    std::string out;
    for (std::size_t d = 0; d < on_.size(); ++d) {
        out += (out.empty() ? "" : ", ") + circuit_.elements[layout_.devices[d]].name + (on_[d] ? " on" : " off");
    }
    return out.empty() ? "no switches or diodes" : out;
}

Eigen::VectorXd PwlEngine::inputs(double t_s, Eigen::VectorXd* slopes) const {
    Eigen::VectorXd u = Eigen::VectorXd::Zero(layout_.inputs);
    if (slopes != nullptr) *slopes = Eigen::VectorXd::Zero(layout_.inputs);
    for (std::size_t k = 0; k < circuit_.elements.size(); ++k) {
        const int at = layout_.input_of[k];
        if (at < 0) continue;
        const WaveformPiece piece = waveform_at(circuit_.elements[k].waveform, t_s, external_);
        u[at] = piece.value;
        if (slopes != nullptr) (*slopes)[at] = piece.slope_per_s;
    }
    u[layout_.j_input] = j_;
    u[layout_.one_input] = 1.0;
    return u;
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

void PwlEngine::solve_start_current(Eigen::VectorXd& u) {
    if (layout_.array < 0 || curve_ == nullptr) {
        j_ = 0.0;
        u[layout_.j_input] = 0.0;
        return;
    }
    const NetworkConfiguration& c = configuration();
    const Element& arr = circuit_.elements[layout_.array];
    auto terminal = [&](const Eigen::VectorXd& z) {
        const int p = NetworkLayout::node_index(arr.nodes[0]), m = NetworkLayout::node_index(arr.nodes[1]);
        return (p >= 0 ? z[p] : 0.0) - (m >= 0 ? z[m] : 0.0);
    };
    u[layout_.j_input] = 0.0;
    const double a = terminal(c.unknowns(x_, u));
    u[layout_.j_input] = 1.0;
    const double b = terminal(c.unknowns(x_, u)) - a;
    j_ = solve_array(a, b, j_);
    u[layout_.j_input] = j_;
    i_array_ = j_ - g_array_ * (a + b * j_);
}

PwlEngine::Segment PwlEngine::make_segment(double h) {
    Segment s;
    s.config = &configuration();
    s.h = h;
    s.x0 = x_;
    s.u0 = inputs(t_s_, &s.du);
    s.u0[layout_.j_input] = j_;
    s.du[layout_.j_input] = 0.0;
    if (layout_.array < 0 || curve_ == nullptr) {
        s.x1 = s.config->state_after(s.x0, s.u0, s.du, h);
        return s;
    }
    // The end state is linear in the end value j1 of the array's current:
    // two states (j1 = j0, j1 = j0 + 1) give its terminal voltage as a + b j1.
    const Element& arr = circuit_.elements[layout_.array];
    auto terminal = [&](const Eigen::VectorXd& x, const Eigen::VectorXd& du) {
        const Eigen::VectorXd u1 = s.u0 + h * du;
        const Eigen::VectorXd z = s.config->unknowns(x, u1);
        const int p = NetworkLayout::node_index(arr.nodes[0]), m = NetworkLayout::node_index(arr.nodes[1]);
        return (p >= 0 ? z[p] : 0.0) - (m >= 0 ? z[m] : 0.0);
    };
    const Eigen::VectorXd x_flat = s.config->state_after(s.x0, s.u0, s.du, h);
    Eigen::VectorXd du_unit = s.du;
    du_unit[layout_.j_input] = 1.0 / h;
    const Eigen::VectorXd x_unit = s.config->state_after(s.x0, s.u0, du_unit, h);
    const double v_flat = terminal(x_flat, s.du);
    const double b = terminal(x_unit, du_unit) - v_flat;
    const double a = v_flat - b * j_;
    const double j1 = solve_array(a, b, j_);
    const double w = j1 - j_;
    s.du[layout_.j_input] = w / h;
    s.x1 = x_flat + w * (x_unit - x_flat);
    return s;
}

double PwlEngine::event_value(const NetworkConfiguration& c, std::size_t d, const Eigen::VectorXd& z) const {
    (void)c;
    const Element& e = circuit_.elements[layout_.devices[d]];
    auto volt = [&](NodeId n) {
        const int i = NetworkLayout::node_index(n);
        return i >= 0 ? z[i] : 0.0;
    };
    if (e.kind == ElementKind::vswitch) {
        const double ctrl = volt(e.nodes[2]) - volt(e.nodes[3]);
        const SwitchModel& m = e.switch_model;
        return on_[d] ? (m.vt_v - m.vh_v) - ctrl : ctrl - (m.vt_v + m.vh_v);
    }
    const DiodeLine& l = diode_lines_[d];
    const double v = volt(e.nodes[0]) - volt(e.nodes[1]);
    const double tol_i = 1e-9 * options_.current_scale_a, tol_v = 1e-9 * (1.0 + std::abs(l.v_on_v));
    if (on_[d]) return -(v - l.v_on_v) / l.r_on_ohm - tol_i;  // the current falls below zero
    return v - l.v_on_v - tol_v;                                  // the voltage rises past the knee
}

double PwlEngine::event_rate(const NetworkConfiguration& c, std::size_t d, const Eigen::VectorXd& zdot) const {
    (void)c;
    const Element& e = circuit_.elements[layout_.devices[d]];
    auto volt = [&](NodeId n) {
        const int i = NetworkLayout::node_index(n);
        return i >= 0 ? zdot[i] : 0.0;
    };
    if (e.kind == ElementKind::vswitch) {
        const double rate = volt(e.nodes[2]) - volt(e.nodes[3]);
        return on_[d] ? -rate : rate;
    }
    const double rate = volt(e.nodes[0]) - volt(e.nodes[1]);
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
        Eigen::VectorXd u = inputs(t_s_, nullptr);
        solve_start_current(u);
        const NetworkConfiguration& c = configuration();
        z_ = c.unknowns(x_, u);
        std::size_t worst = on_.size();
        double worst_value = 0.0;
        for (std::size_t d = 0; d < on_.size(); ++d) {
            const double value = event_value(c, d, z_);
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
bool PwlEngine::first_event(const Segment& s, double& tau, std::size_t& device) {
    const NetworkConfiguration& c = *s.config;
    const Eigen::VectorXd u1 = s.u0 + s.h * s.du;
    const Eigen::VectorXd z0 = c.unknowns(s.x0, s.u0), z1 = c.unknowns(s.x1, u1);
    const Eigen::VectorXd r0 = c.unknowns_rate(s.x0, s.u0, s.du), r1 = c.unknowns_rate(s.x1, u1, s.du);
    auto exact = [&](std::size_t d, double t) {
        const Eigen::VectorXd x = c.state_after(s.x0, s.u0, s.du, t);
        return event_value(c, d, c.unknowns(x, s.u0 + t * s.du));
    };
    tau = kInfinity;
    device = on_.size();
    double hi_of_best = 0.0;
    for (std::size_t d = 0; d < on_.size(); ++d) {
        const double e0 = event_value(c, d, z0), e1 = event_value(c, d, z1);
        if (e0 > 0.0) {  // already past: it changes at the piece's start
            tau = 0.0;
            device = d;
            return true;
        }
        // The cubic through (0, e0, e0') and (h, e1, e1') in s = t/h.
        const double m0 = event_rate(c, d, r0) * s.h, m1 = event_rate(c, d, r1) * s.h;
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
            hi = s.h;
        } else if (hi_q < 1.0 && exact(d, hi_q * s.h) > 0.0) {
            hi = hi_q * s.h;
        } else {
            continue;
        }
        // The cubic's crossing between its samples, as the first guess.
        for (int k = 0; k < 40; ++k) {
            const double mid = 0.5 * (lo_q + hi_q);
            (cubic(mid) > 0.0 ? hi_q : lo_q) = mid;
        }
        const double guess = std::min(hi, 0.5 * (lo_q + hi_q) * s.h);
        if (guess >= tau) continue;
        const double t = refine_event(s, d, 0.0, hi, guess);
        if (t < tau) {
            tau = t;
            device = d;
            hi_of_best = hi;
        }
    }
    (void)hi_of_best;
    if (device == on_.size()) return false;
    // A device whose crossing the cubic placed later may have crossed first.
    for (std::size_t d = 0; d < on_.size(); ++d) {
        if (d == device || tau <= 0.0) continue;
        if (exact(d, tau) > 0.0) {
            tau = refine_event(s, d, 0.0, tau, 0.5 * tau);
            device = d;
        }
    }
    return true;
}

// The crossing of the device's event function through zero in [lo, hi]
// (below zero at lo, above at hi): Newton's method on the exact solution,
// kept inside the bracket by bisection.
double PwlEngine::refine_event(const Segment& s, std::size_t d, double lo, double hi, double guess) {
    const NetworkConfiguration& c = *s.config;
    const double tol = 1e-13 * s.h + 1e-18;
    double t = std::clamp(guess, lo, hi);
    for (int k = 0; k < 100; ++k) {
        const Eigen::VectorXd x = c.state_after(s.x0, s.u0, s.du, t);
        const Eigen::VectorXd u = s.u0 + t * s.du;
        const double value = event_value(c, d, c.unknowns(x, u));
        const double rate = event_rate(c, d, c.unknowns_rate(x, u, s.du));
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

void PwlEngine::accept(const Segment& s, double tau) {
    if (tau >= s.h) {
        x_ = s.x1;
        j_ = s.u0[layout_.j_input] + s.h * s.du[layout_.j_input];
    } else {
        x_ = s.config->state_after(s.x0, s.u0, s.du, tau);
        j_ = s.u0[layout_.j_input] + tau * s.du[layout_.j_input];
    }
    const Eigen::VectorXd u = s.u0 + std::min(tau, s.h) * s.du;
    z_ = s.config->unknowns(x_, u);
    if (layout_.array >= 0) {
        const Element& arr = circuit_.elements[layout_.array];
        const int p = NetworkLayout::node_index(arr.nodes[0]), m = NetworkLayout::node_index(arr.nodes[1]);
        i_array_ = j_ - g_array_ * ((p >= 0 ? z_[p] : 0.0) - (m >= 0 ? z_[m] : 0.0));
    }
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
        const Segment s = make_segment(h);
        double tau = h;
        std::size_t device = 0;
        const bool event = first_event(s, tau, device) && tau < h;
        accept(s, event ? tau : h);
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

double PwlEngine::node_voltage(NodeId node) const {
    const int i = NetworkLayout::node_index(node);
    return i >= 0 && i < z_.size() ? z_[i] : 0.0;
}

double PwlEngine::source_current(const std::string& name) const {
    for (std::size_t k = 0; k < circuit_.elements.size(); ++k) {
        const Element& e = circuit_.elements[k];
        if (e.name == name && e.kind == ElementKind::voltage_source) return z_[layout_.branch_of[k]];
    }
    throw std::invalid_argument("no voltage source named " + name);
}

double PwlEngine::array_current() const { return i_array_; }

int PwlEngine::source_probe(const std::string& name) const {
    for (std::size_t k = 0; k < circuit_.elements.size(); ++k) {
        const Element& e = circuit_.elements[k];
        if (e.name == name && e.kind == ElementKind::voltage_source) return layout_.branch_of[k];
    }
    throw std::invalid_argument("no voltage source named " + name);
}

std::vector<const Element*> PwlEngine::unswitched() const {
    std::vector<const Element*> out;
    for (std::size_t d = 0; d < on_.size(); ++d) {
        const Element& e = circuit_.elements[layout_.devices[d]];
        if (e.kind == ElementKind::vswitch && !changed_[d]) out.push_back(&e);
    }
    return out;
}

}  // namespace mppt::circuit

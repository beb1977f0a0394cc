#include "loop/closed_loop_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "loop/window_sums.hpp"

namespace mppt::bench {

namespace {

const RunSettings& checked(const RunSettings& settings) {
    if (std::string why = check(settings); !why.empty()) throw std::invalid_argument(why);
    return settings;
}

std::vector<Window> windows_or_whole_run(const RunSettings& s) {
    if (!s.windows.empty()) return s.windows;
    return {Window{"run", 0.0, s.profile.duration_s()}};
}

using StageVariant = std::variant<plant::BoostStage, plant::SwitchedBoostStage, netlist::NetlistStage>;

// The stage model the settings ask for; a netlist runs until the last host
// step's end.
StageVariant make_stage(const RunSettings& s, const pv::PvArray& array, double run_end_s) {
    switch (s.stage_model) {
        case plant::StageModel::switched:
            return StageVariant(std::in_place_index<1>, s.boost);
        case plant::StageModel::netlist:
            return StageVariant(std::in_place_index<2>, s.netlist, array, s.host_step_s, run_end_s);
        case plant::StageModel::averaged:
            break;
    }
    return StageVariant(std::in_place_index<0>, s.boost);
}

const plant::BoostState* state_of(const StageVariant& stage) {
    return std::visit([](const auto& st) { return &st.state(); }, stage);
}

// The models of pv/ take the conditions through the curve; a netlist's
// array takes them itself.
template <class Stage>
void tell_conditions(Stage& stage, const pv::Conditions& conditions) {
    if constexpr (std::is_same_v<Stage, netlist::NetlistStage>) stage.set_conditions(conditions);
}

std::size_t settling_span_steps(const RunSettings& s) {
    return static_cast<std::size_t>(std::clamp(std::round(s.settling_average_s / s.host_step_s), 1.0, 65536.0));
}

}  // namespace

ClosedLoopRun::ClosedLoopRun(const RunSettings& settings, const ProgressFn& progress, const StepFn& on_step,
                             const TraceFn& on_trace)
    : settings_(checked(settings)),
      progress_(progress),
      on_step_(on_step),
      on_trace_(on_trace),
      wall_start_(std::chrono::steady_clock::now()),
      array_(settings.module, settings.layout),
      schedule_(settings.profile, settings.conditions_interval_s),
      plugin_(settings.plugin),
      simuser_(plugin_.simuser()),
      windows_(windows_or_whole_run(settings)),
      dt_(settings.host_step_s),
      n_steps_(host_steps_for(settings.profile.duration_s(), settings.host_step_s)),
      extras_(settings.sample_interval_s > 0.0 || static_cast<bool>(on_step)),
      hold_(schedule_.hold_at(0.0)),
      stage_(make_stage(settings, array_, static_cast<double>(n_steps_) * dt_)),
      state_(state_of(stage_)),
      settling_for_(windows_.size()),
      settling_span_steps_(settling_span_steps(settings)),
      settling_(settling_span_steps_, 0.99) {
    over_ = n_steps_ <= 0;
    result_.windows.resize(windows_.size());
    for (std::size_t w = 0; w < windows_.size(); ++w) {
        metrics::WindowMetrics& m = result_.windows[w];
        m.label = windows_[w].label;
        m.begin_s = windows_[w].begin_s;
        m.end_s = windows_[w].end_s;
        m.steady_begin_s = std::min(windows_[w].begin_s + settings_.settle_s, windows_[w].end_s);
    }

    held_.update(array_, hold_.conditions);
    result_.curve_updates = 1;
    const double v0 = settings_.start_at_open_circuit ? held_.v_oc : 0.0;
    std::visit(
        [&](auto& stage) {
            tell_conditions(stage, hold_.conditions);
            stage.set_source(held_.mpp_slope_s, held_.slope_dv_v);
            stage.reset({v0, 0.0, held_.current(v0)});
        },
        stage_);
    const sensors::SensorSettings& sensed = settings_.sensors;
    if (sensed.voltage.any() || sensed.current.any()) {
        v_sensor_.emplace(sensed.voltage, dt_, sensed.seed, 0);
        i_sensor_.emplace(sensed.current, dt_, sensed.seed, 1);
    }
}

RunResult ClosedLoopRun::run() && {
    while (!over_) advance();
    return std::move(*this).finish();
}

void ClosedLoopRun::open_segment() {
    if (segment_open_) return;
    update_conditions(static_cast<double>(k_) * dt_);
    segment_ = plan_segment(k_);
    segment_open_ = true;
}

void ClosedLoopRun::after_steps(long long k_reached, bool go_on) {
    k_ = k_reached;
    segment_.begin = k_reached;
    if (go_on && k_reached < segment_.end) return;
    segment_open_ = false;
    over_ = !end_segment(segment_, k_reached) || k_reached >= n_steps_;
}

void ClosedLoopRun::advance() {
    open_segment();
    const long long k = step_segment(segment_);
    // step_segment stops short of the segment's end only where the run
    // stopped in it.
    after_steps(k, false);
}

// The conditions change only where the schedule's hold ends; the curve is
// recomputed only when they really differ.
void ClosedLoopRun::update_conditions(double t_s) {
    if (!(t_s >= hold_.until_s)) return;
    hold_ = schedule_.hold_at(t_s);
    if (hold_.conditions == held_.conditions) return;
    held_.update(array_, hold_.conditions);
    // The array's current moves onto the new curve now, before the plug-in
    // reads it and before the next step's energy starts from it.
    std::visit(
        [&](auto& stage) {
            tell_conditions(stage, hold_.conditions);
            held_.with_curve(
                [&](const auto& curve) { stage.change_source(curve, held_.mpp_slope_s, held_.slope_dv_v); });
        },
        stage_);
    ++result_.curve_updates;
}

// The segment from step k: its window and part of it, and its end at the
// first of the hold's end, the window's next boundary, the next progress
// report and the end of the run (at least one step).
ClosedLoopRun::Segment ClosedLoopRun::plan_segment(long long k) {
    const double t0 = static_cast<double>(k) * dt_;
    while (window_index_ < windows_.size() && t0 >= windows_[window_index_].end_s) ++window_index_;
    const bool has_window = window_index_ < windows_.size();

    Segment segment;
    segment.begin = k;
    if (has_window && t0 >= windows_[window_index_].begin_s) segment.window = &result_.windows[window_index_];
    metrics::WindowMetrics* const m = segment.window;
    segment.steady = m != nullptr && t0 >= m->steady_begin_s;
    segment.settling_on = m != nullptr && !m->reached_99();
    if (segment.settling_on && settling_for_ != window_index_) {
        settling_ = metrics::SettlingDetector(settling_span_steps_, 0.99);
        settling_for_ = window_index_;
    }

    long long end = std::min(n_steps_, first_step_at(hold_.until_s));
    if (has_window) {
        if (m == nullptr) {
            end = std::min(end, first_step_at(windows_[window_index_].begin_s));
        } else {
            if (!segment.steady) end = std::min(end, first_step_at(m->steady_begin_s));
            end = std::min(end, first_step_at(windows_[window_index_].end_s));
        }
    }
    if (progress_) end = std::min(end, (k / kProgressEverySteps + 1) * kProgressEverySteps);
    segment.end = std::max(end, k + 1);
    return segment;
}

// Picks the per-step loop compiled for this stage model and kind of segment,
// so that none of these choices costs a test per step.
long long ClosedLoopRun::step_segment(const Segment& segment) {
    const bool sensing = v_sensor_.has_value();
    return std::visit(
        [&](auto& stage) {
            return held_.with_curve([&](const auto& curve) {
                return sensing ? step_segment_with<std::decay_t<decltype(stage)>, true>(stage, segment, curve)
                               : step_segment_with<std::decay_t<decltype(stage)>, false>(stage, segment, curve);
            });
        },
        stage_);
}

template <class Stage, bool Sensing, class Curve>
long long ClosedLoopRun::step_segment_with(Stage& stage, const Segment& segment, const Curve& curve) {
    if (segment.window == nullptr) {
        return extras_ ? step_through<Stage, Sensing, false, false, true>(stage, segment, curve)
                       : step_through<Stage, Sensing, false, false, false>(stage, segment, curve);
    }
    if (!segment.steady) {
        return extras_ ? step_through<Stage, Sensing, true, false, true>(stage, segment, curve)
                       : step_through<Stage, Sensing, true, false, false>(stage, segment, curve);
    }
    return extras_ ? step_through<Stage, Sensing, true, true, true>(stage, segment, curve)
                   : step_through<Stage, Sensing, true, true, false>(stage, segment, curve);
}

// One host step after another of one kind of segment: the hot path.
template <class Stage, bool Sensing, bool InWindow, bool Steady, bool Extras, class Curve>
class ClosedLoopRun::Steps {
public:
    Steps(ClosedLoopRun& run, Stage& stage, const Segment& segment, const Curve& curve)
        : run_(run),
          stage_(stage),
          curve_(curve),
          m_(segment.window),
          settling_on_(segment.settling_on),
          dt_(run.dt_),
          mpp_energy_(run.held_.mpp.p * run.dt_),
          p_mpp_(run.held_.mpp.p),
          duty_min_(run.settings_.boost.duty_min),
          duty_max_(run.settings_.boost.duty_max) {
        if constexpr (InWindow) sums_ = WindowSums::of(*m_);
    }

    // Host step j. False when the run stops here: its output stopped being a
    // number (j is left at this step) or its window settled (j is past it).
    [[gnu::always_inline]] bool step(long long& j) { return call(j) && advance(j); }

    // The step's first half: the plug-in's call at step j. False when its
    // output is not a number (the run stops there).
    [[gnu::always_inline]] bool call(long long j) {
        ClosedLoopRun& r = run_;
        t_ = static_cast<double>(j) * dt_;
        r.set_plugin_inputs<Sensing>(t_, stage_.state());
        r.simuser_(t_, dt_, r.in_, r.out_);
        u_ = r.out_[0];
        if (!std::isfinite(u_)) [[unlikely]] {
            r.stop_on_output(t_, u_, m_);
            return false;
        }
        return true;
    }

    // The second half: the plant over the step at the output's duty cycle,
    // and the figures. False when the window settled.
    [[gnu::always_inline]] bool advance(long long& j) {
        ClosedLoopRun& r = run_;
        const double t = t_, u = u_;
        const double duty = plant::duty_from_output(u, r.settings_.boost);
        if constexpr (Extras) {
            if (r.settings_.sample_interval_s > 0.0 && t >= r.next_sample_t_) {
                r.record_trace_row(t, stage_.state(), p_mpp_, u, duty);
            }
        }

        double local_energy = mpp_energy_;
        if constexpr (kPeaks) local_energy = r.held_.local_maximum(r.state_->v).p * dt_;
        const StepEnergy e = r.advance_plant<Steady>(stage_, curve_, duty, t);
        if constexpr (InWindow) {
            sums_.template add_step<Steady>(e.energy_j, mpp_energy_, local_energy, dt_, e.p_lo_w, e.p_hi_w);
            sums_.add_clamp(u, dt_, duty_min_, duty_max_);
        }
        if constexpr (Extras) r.report_step(t, e, mpp_energy_, u, duty);
        ++j;
        if (InWindow && settling_on_ && r.settling_.add(e.energy_j, mpp_energy_)) {
            m_->time_to_99_s = t + dt_ - m_->begin_s;
            return false;
        }
        return true;
    }

    // Writes the window's sums back; once the steps are over.
    void store() const {
        if constexpr (InWindow) sums_.store_in(*m_);
    }

private:
    // On a curve with several peaks, the one the operating point is on.
    static constexpr bool kPeaks = std::is_same_v<Curve, pv::StringCurveTable>;

    ClosedLoopRun& run_;
    Stage& stage_;
    const Curve& curve_;
    metrics::WindowMetrics* const m_;
    const bool settling_on_;
    const double dt_;
    const double mpp_energy_;
    const double p_mpp_;
    const double duty_min_, duty_max_;
    WindowSums sums_;
    double t_ = 0.0;  // the step's time and the plug-in's output, from call() to advance()
    double u_ = 0.0;
};

// The per-step loop of one run. Returns the first step not taken (the
// segment's end, or earlier when the window settled or the plug-in failed).
template <class Stage, bool Sensing, bool InWindow, bool Steady, bool Extras, class Curve>
long long ClosedLoopRun::step_through(Stage& stage, const Segment& segment, const Curve& curve) {
    Steps<Stage, Sensing, InWindow, Steady, Extras, Curve> steps(*this, stage, segment, curve);
    long long j = segment.begin;
    while (j < segment.end && steps.step(j)) {
    }
    steps.store();
    return j;
}

// The per-step loop of two runs: host step j of one, then host step j' of
// the other, until either's segment ends or either stops.
template <class Stage, bool Sensing, bool InWindow, bool Steady, class Curve>
void ClosedLoopRun::step_pair_through(ClosedLoopRun& a, Stage& stage_a, const Curve& curve_a, ClosedLoopRun& b,
                                      Stage& stage_b, const Curve& curve_b) {
    Steps<Stage, Sensing, InWindow, Steady, false, Curve> steps_a(a, stage_a, a.segment_, curve_a);
    Steps<Stage, Sensing, InWindow, Steady, false, Curve> steps_b(b, stage_b, b.segment_, curve_b);
    long long ja = a.k_, jb = b.k_;
    const long long end_a = a.segment_.end, end_b = b.segment_.end;
    bool go_a = true, go_b = true;
    while (ja < end_a && jb < end_b) {
        go_a = steps_a.step(ja);
        go_b = steps_b.step(jb);
        if (!(go_a && go_b)) break;
    }
    steps_a.store();
    steps_b.store();
    a.after_steps(ja, go_a);
    b.after_steps(jb, go_b);
}

bool ClosedLoopRun::steps_like(const ClosedLoopRun& other) const noexcept {
    // A netlist stage runs in a simulator of its own; a trace or a per-step
    // hook takes the slow path anyway.
    const bool fusable_stage = !std::holds_alternative<netlist::NetlistStage>(stage_);
    return fusable_stage && !extras_ && !other.extras_ && stage_.index() == other.stage_.index() &&
           v_sensor_.has_value() == other.v_sensor_.has_value() &&
           held_.string.has_value() == other.held_.string.has_value() &&
           (segment_.window == nullptr) == (other.segment_.window == nullptr) &&
           segment_.steady == other.segment_.steady;
}

void ClosedLoopRun::advance_together(ClosedLoopRun& a, ClosedLoopRun& b) {
    if (a.over_ || b.over_) {
        if (!a.over_) a.advance();
        if (!b.over_) b.advance();
        return;
    }
    a.open_segment();
    b.open_segment();
    if (!a.steps_like(b)) {
        (a.k_ <= b.k_ ? a : b).advance();
        return;
    }
    const bool sensing = a.v_sensor_.has_value();
    const bool in_window = a.segment_.window != nullptr;
    const bool steady = a.segment_.steady;
    std::visit(
        [&](auto& stage_a) {
            using Stage = std::decay_t<decltype(stage_a)>;
            if constexpr (!std::is_same_v<Stage, netlist::NetlistStage>) {
                auto& stage_b = std::get<Stage>(b.stage_);
                a.held_.with_curve([&](const auto& curve_a) {
                    using Curve = std::decay_t<decltype(curve_a)>;
                    const Curve* curve_b = nullptr;
                    if constexpr (std::is_same_v<Curve, pv::StringCurveTable>) {
                        curve_b = &b.held_.string_table;
                    } else {
                        curve_b = &*b.held_.curve;
                    }
                    auto go = [&]<bool S, bool W, bool St>() {
                        step_pair_through<Stage, S, W, St, Curve>(a, stage_a, curve_a, b, stage_b, *curve_b);
                    };
                    if (sensing) {
                        if (!in_window) go.template operator()<true, false, false>();
                        else if (!steady) go.template operator()<true, true, false>();
                        else go.template operator()<true, true, true>();
                    } else {
                        if (!in_window) go.template operator()<false, false, false>();
                        else if (!steady) go.template operator()<false, true, false>();
                        else go.template operator()<false, true, true>();
                    }
                });
            }
        },
        a.stage_);
}

// Counts the plant's work; false when the run stops here. The last step of a
// window leaves its final operating point.
bool ClosedLoopRun::end_segment(const Segment& segment, long long k_reached) {
    if (result_.diverged) return false;
    metrics::WindowMetrics* const m = segment.window;
    if (m != nullptr && (static_cast<double>(k_reached) * dt_ >= m->end_s || k_reached == n_steps_)) {
        record_final(*m);
    }
    if (progress_ && k_reached % kProgressEverySteps == 0) {
        progress_(static_cast<double>(k_reached) / static_cast<double>(n_steps_));
    }
    return true;
}

namespace {

// What is wrong with a circuit run whose energy the array cannot have given:
// more than its maximum power point offers (v= names another node, such as
// the bus, or the netlist holds the array more than once), or less than
// nothing (i= names a source whose current leaves the array's + node).
// Empty when the figures can be.
std::string impossible_circuit_figures(const metrics::WindowMetrics& total) {
    if (!(total.mpp_energy_j > 0.0)) return {};
    const double eta_pct = 100.0 * total.energy_j / total.mpp_energy_j;
    // The plant's integration of the power and of its maximum differ by far less.
    constexpr double kLargestPlausible_pct = 100.5;
    if (eta_pct > kLargestPlausible_pct) {
        return fmt::format(
            "the circuit's figures are impossible: eta {:.2f} %, more energy than the array's maximum power point "
            "gives; the netlist's v= must name the array's own node (not the bus or another), and the netlist must "
            "hold the array once",
            eta_pct);
    }
    if (total.energy_j < 0.0) {
        return fmt::format(
            "the circuit's figures are impossible: eta {:.2f} %, the array's power came out negative; the netlist's "
            "i= must name the 0 V source in series with the array whose current enters the array's + node (swap "
            "its nodes)",
            eta_pct);
    }
    return {};
}

}  // namespace

RunResult ClosedLoopRun::finish() && {
    result_.host_steps = k_;
    std::visit(
        [&](const auto& stage) {
            result_.plant_substeps = stage.substeps_taken();
            result_.max_substep_s = stage.max_substep();
        },
        stage_);
    // A circuit whose switch never switched ran, but not as a converter.
    if (const auto* net = std::get_if<netlist::NetlistStage>(&stage_); net != nullptr && k_ >= n_steps_) {
        if (std::string why = net->end_of_run_failure(); !why.empty()) throw std::runtime_error(why);
    }

    result_.total = result_.windows.front();
    result_.total.label = "total";
    for (std::size_t w = 1; w < result_.windows.size(); ++w) metrics::accumulate(result_.total, result_.windows[w]);
    // A circuit's figures that no array can give mean that the netlist does
    // not measure the bench's array (whichever engine ran it).
    if (std::holds_alternative<netlist::NetlistStage>(stage_) && !result_.diverged) {
        if (std::string why = impossible_circuit_figures(result_.total); !why.empty()) throw std::runtime_error(why);
    }
    result_.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start_).count();
    arrays_.check();
    if (progress_) progress_(1.0);
    return std::move(result_);
}

// All four inputs are written on every call, as a host does: the plug-in
// gets its arrays, not a promise that they were left alone. The voltage and
// current are the plant's, or what the sensors make of them.
template <bool Sensing>
void ClosedLoopRun::set_plugin_inputs(double t_s, const plant::BoostState& s) {
    if constexpr (Sensing) {
        in_[0] = v_sensor_->read(t_s, s.v);
        in_[1] = i_sensor_->read(t_s, s.i_pv);
    } else {
        in_[0] = s.v;
        in_[1] = s.i_pv;
    }
    in_[2] = settings_.step_v;
    in_[3] = settings_.period_ticks;
}

// The plant over one host step at a fixed duty cycle; per substep the
// trapezoidal energy and, over the steady part, the power's extremes.
template <bool Steady, class Stage, class Curve>
ClosedLoopRun::StepEnergy ClosedLoopRun::advance_plant(Stage& stage, const Curve& curve, double duty, double t_s) {
    double energy = 0.0, p_lo = INFINITY, p_hi = -INFINITY;
    stage.advance(curve, duty, t_s, dt_, [&](double, double h, double p0, double p1) {
        energy += 0.5 * h * (p0 + p1);
        if constexpr (Steady) {
            p_lo = p1 < p_lo ? p1 : p_lo;
            p_hi = p1 > p_hi ? p1 : p_hi;
        }
    });
    return {energy, p_lo, p_hi};
}

// A row at the step's start, then the next row's time on the sample grid.
void ClosedLoopRun::record_trace_row(double t_s, const plant::BoostState& s, double p_mpp_w, double u, double duty) {
    const pv::OperatingPoint local = held_.local_maximum(s.v);
    const TraceSample row{t_s,
                          held_.conditions.irradiance_w_m2,
                          held_.conditions.cell_temperature_c,
                          s.v,
                          s.i_pv,
                          s.v * s.i_pv,
                          p_mpp_w,
                          held_.mpp.v,
                          out_[2],
                          u,
                          out_[1],
                          duty,
                          local.p,
                          local.v};
    if (on_trace_) on_trace_(row);
    else result_.trace.push_back(row);
    const double interval = settings_.sample_interval_s;
    next_sample_t_ = (std::floor(t_s / interval) + 1.0) * interval;
}

void ClosedLoopRun::report_step(double t_s, const StepEnergy& e, double mpp_energy_j, double u, double duty) const {
    if (!on_step_) return;
    on_step_({t_s, dt_, e.energy_j, mpp_energy_j, in_[0], in_[1], held_.mpp.p, held_.mpp.v, out_[2], u, duty,
              held_.conditions});
}

// The run stops where the plug-in's output stopped being a number; the
// window it was in keeps the operating point of that instant.
void ClosedLoopRun::stop_on_output(double t_s, double u, metrics::WindowMetrics* window) {
    if (window != nullptr) record_final(*window);
    result_.diverged = true;
    result_.divergence = "the plug-in's output u became " + std::string(std::isnan(u) ? "not a number" : "infinite") +
                         " at t = " + std::to_string(t_s) + " s";
}

void ClosedLoopRun::record_final(metrics::WindowMetrics& m) const {
    const plant::BoostState& e = *state_;
    m.final_point = {e.v, e.i_pv, e.v * e.i_pv};
    m.final_mpp = {held_.mpp.v, held_.mpp.i, held_.mpp.p};
    m.final_local_mpp_w = held_.local_maximum(e.v).p;
    m.conditions = held_.conditions;
}

// The first host step k with k * dt >= time_s (n_steps if none): the loop's
// own comparison, so that a segment ends exactly where a check at every step
// would have acted.
long long ClosedLoopRun::first_step_at(double time_s) const {
    if (!(time_s > 0.0)) return 0;
    const double guess = std::ceil(time_s / dt_);
    long long j = guess < static_cast<double>(n_steps_) ? static_cast<long long>(guess) : n_steps_;
    while (j > 0 && static_cast<double>(j - 1) * dt_ >= time_s) --j;
    while (j < n_steps_ && static_cast<double>(j) * dt_ < time_s) ++j;
    return j;
}

}  // namespace mppt::bench

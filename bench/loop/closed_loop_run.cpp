#include "loop/closed_loop_run.hpp"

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
    long long k = 0;
    while (k < n_steps_) {
        update_conditions(static_cast<double>(k) * dt_);
        const Segment segment = plan_segment(k);
        k = step_segment(segment);
        if (!end_segment(segment, k)) break;
    }
    return finish(k);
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

// The per-step loop: the hot path. Returns the first step not taken (the
// segment's end, or earlier when the window settled or the plug-in failed).
template <class Stage, bool Sensing, bool InWindow, bool Steady, bool Extras, class Curve>
long long ClosedLoopRun::step_through(Stage& stage, const Segment& segment, const Curve& curve) {
    metrics::WindowMetrics* const m = segment.window;
    // On a curve with several peaks, the one the operating point is on.
    constexpr bool kPeaks = std::is_same_v<Curve, pv::StringCurveTable>;
    const double dt = dt_;
    const double p_mpp = held_.mpp.p;
    const double mpp_energy = p_mpp * dt;
    const double duty_min = settings_.boost.duty_min, duty_max = settings_.boost.duty_max;
    WindowSums sums;
    if constexpr (InWindow) sums = WindowSums::of(*m);

    long long j = segment.begin;
    for (; j < segment.end; ++j) {
        const double t = static_cast<double>(j) * dt;
        const plant::BoostState& s = stage.state();
        set_plugin_inputs<Sensing>(t, s);
        simuser_(t, dt, in_, out_);
        const double u = out_[0];
        if (!std::isfinite(u)) [[unlikely]] {
            stop_on_output(t, u, m);
            break;
        }
        const double duty = plant::duty_from_output(u, settings_.boost);
        if constexpr (Extras) {
            if (settings_.sample_interval_s > 0.0 && t >= next_sample_t_) record_trace_row(t, s, p_mpp, u, duty);
        }

        double local_energy = mpp_energy;
        if constexpr (kPeaks) local_energy = held_.local_maximum(state_->v).p * dt;
        const StepEnergy e = advance_plant<Steady>(stage, curve, duty, t);
        if constexpr (InWindow) {
            sums.add_step<Steady>(e.energy_j, mpp_energy, local_energy, dt, e.p_lo_w, e.p_hi_w);
            sums.add_clamp(u, dt, duty_min, duty_max);
        }
        if constexpr (Extras) report_step(t, e, mpp_energy, u, duty);
        if (InWindow && segment.settling_on && settling_.add(e.energy_j, mpp_energy)) {
            m->time_to_99_s = t + dt - m->begin_s;
            ++j;
            break;
        }
    }
    if constexpr (InWindow) sums.store_in(*m);
    return j;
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

RunResult ClosedLoopRun::finish(long long k_reached) {
    result_.host_steps = k_reached;
    std::visit(
        [&](const auto& stage) {
            result_.plant_substeps = stage.substeps_taken();
            result_.max_substep_s = stage.max_substep();
        },
        stage_);

    result_.total = result_.windows.front();
    result_.total.label = "total";
    for (std::size_t w = 1; w < result_.windows.size(); ++w) metrics::accumulate(result_.total, result_.windows[w]);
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

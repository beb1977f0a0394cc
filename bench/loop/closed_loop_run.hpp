#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "loop/closed_loop.hpp"
#include "loop/conditions_schedule.hpp"
#include "loop/guarded_arrays.hpp"
#include "loop/held_curve.hpp"
#include "loop/private_plugin.hpp"
#include "loop/run_result.hpp"
#include "loop/run_settings.hpp"
#include "metrics/settling_detector.hpp"
#include "netlist/netlist_stage.hpp"
#include "plant/boost_stage.hpp"
#include "plant/switched_boost_stage.hpp"
#include "sensors/sensor_channel.hpp"
#include "pv/pv_array.hpp"

namespace mppt::bench {

// One run of the closed loop (see run_closed_loop), from loading the
// plug-in's private copy to the finished result.
//
// The run goes in segments of host steps over which nothing but the plant
// and the plug-in change: the same held conditions, the same window and part
// of it (before or after its settling time), no trace row or progress report
// due. Everything decided per segment stays out of the per-step loop, which
// is the hot path and is compiled once for each kind of segment.
//
// Where things happen, per host step (Steps::step, in step_through):
//   set_plugin_inputs  what the plug-in reads
//   record_trace_row   a row of the decimated trace
//   advance_plant      the plant over the step at the plug-in's duty cycle
//   report_step        the caller's per-step hook
// and per segment (run): update_conditions, plan_segment, step_segment, end_segment.
class ClosedLoopRun {
public:
    // Checks the settings (std::invalid_argument), loads the plug-in
    // (host::PluginError), computes the first curve and starts the plant.
    ClosedLoopRun(const RunSettings& settings, const ProgressFn& progress, const StepFn& on_step,
                  const TraceFn& on_trace = {});
    ClosedLoopRun(const ClosedLoopRun&) = delete;
    ClosedLoopRun& operator=(const ClosedLoopRun&) = delete;

    // Runs to the end, or to the step where the plug-in's output stopped
    // being a number. Once per object.
    RunResult run() &&;

    // The same run a stretch at a time, for runs advanced together on one
    // thread (run_closed_loops_together): until over(), advance(), then
    // finish(). Two runs with the same kind of segment go through
    // advance_together(), whose per-step loop takes a host step of each in
    // turn. Each run does the same operations in the same order as alone:
    // its figures are bit for bit the same.
    bool over() const noexcept { return over_; }
    // The rest of the current segment, alone.
    void advance();
    // Both runs to the end of either's segment when their segments are of
    // one kind; else the one behind, alone.
    static void advance_together(ClosedLoopRun& a, ClosedLoopRun& b);
    RunResult finish() &&;

private:
    // Host steps [begin, end) with one kind of stepping.
    struct Segment {
        long long begin = 0;
        long long end = 0;
        metrics::WindowMetrics* window = nullptr;  // the window measured; null between windows
        bool steady = false;                       // in the window's steady part
        bool settling_on = false;                  // the settling detector is watching
    };

    // What one host step of the plant gave, at the plant's resolution.
    struct StepEnergy {
        double energy_j;  // trapezoidal over the substeps
        double p_lo_w;    // extremes of the power at the substeps' ends (Steady only)
        double p_hi_w;
    };

    static constexpr long long kProgressEverySteps = 1LL << 20;

    // The per-step work of one kind of segment, with what it keeps in
    // registers over a stretch of host steps (the window's sums, the
    // step's constants).
    template <class Stage, bool Sensing, bool InWindow, bool Steady, bool Extras, class Curve>
    class Steps;

    // Per segment.
    void update_conditions(double t_s);
    Segment plan_segment(long long k);
    long long step_segment(const Segment& segment);
    template <class Stage, bool Sensing, class Curve>
    long long step_segment_with(Stage& stage, const Segment& segment, const Curve& curve);
    template <class Stage, bool Sensing, bool InWindow, bool Steady, bool Extras, class Curve>
    long long step_through(Stage& stage, const Segment& segment, const Curve& curve);
    bool end_segment(const Segment& segment, long long k_reached);
    // Opens the segment from k_ unless one is open.
    void open_segment();
    // After steps up to k_reached: the segment ends when the run stopped in
    // it (go_on false) or reached its end.
    void after_steps(long long k_reached, bool go_on);
    // Whether the two open segments can go through one fused loop.
    bool steps_like(const ClosedLoopRun& other) const noexcept;
    template <class Stage, bool Sensing, bool InWindow, bool Steady, class Curve>
    static void step_pair_through(ClosedLoopRun& a, Stage& stage_a, const Curve& curve_a, ClosedLoopRun& b,
                                  Stage& stage_b, const Curve& curve_b);

    // Per host step.
    template <bool Sensing>
    void set_plugin_inputs(double t_s, const plant::BoostState& s);
    template <bool Steady, class Stage, class Curve>
    StepEnergy advance_plant(Stage& stage, const Curve& curve, double duty, double t_s);
    void record_trace_row(double t_s, const plant::BoostState& s, double p_mpp_w, double u, double duty);
    void report_step(double t_s, const StepEnergy& e, double mpp_energy_j, double u, double duty) const;
    void stop_on_output(double t_s, double u, metrics::WindowMetrics* window);

    void record_final(metrics::WindowMetrics& m) const;
    long long first_step_at(double time_s) const;

    const RunSettings& settings_;
    const ProgressFn& progress_;
    const StepFn& on_step_;
    const TraceFn& on_trace_;  // empty: the trace is kept in result_.trace
    const std::chrono::steady_clock::time_point wall_start_;

    const pv::PvArray array_;
    const ConditionsSchedule schedule_;
    PrivatePlugin plugin_;
    const simuser_fn simuser_;

    const std::vector<Window> windows_;
    RunResult result_;
    const double dt_;
    const long long n_steps_;
    const bool extras_;  // a trace or a per-step hook is wanted

    ConditionsSchedule::Hold hold_;
    HeldCurve held_;
    // The stage model the settings ask for, and its state wherever it lives.
    std::variant<plant::BoostStage, plant::SwitchedBoostStage, netlist::NetlistStage> stage_;
    const plant::BoostState* state_;
    // The sensors between the plant and the plug-in's inputs, when any is on.
    std::optional<sensors::SensorChannel> v_sensor_, i_sensor_;

    // The plug-in's arrays, kept across calls as a host keeps them, inside
    // canaries that show a write past them.
    GuardedArrays arrays_;
    double* const in_ = arrays_.in();
    double* const out_ = arrays_.out();

    std::size_t window_index_ = 0;
    std::size_t settling_for_;  // the window the detector is watching
    const std::size_t settling_span_steps_;
    metrics::SettlingDetector settling_;
    double next_sample_t_ = 0.0;

    long long k_ = 0;  // the first host step not taken
    Segment segment_;
    bool segment_open_ = false;
    bool over_ = false;
};

}  // namespace mppt::bench

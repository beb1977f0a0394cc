#pragma once

#include <memory>
#include <string>
#include <vector>

#include "circuit/array_curve.hpp"
#include "netlist/netlist_settings.hpp"
#include "plant/stage_substep.hpp"
#include "pv/pv_array.hpp"

namespace mppt::netlist {

// One accepted time point of the circuit: the array's voltage and current.
struct CircuitPoint {
    double t_s;
    double v;
    double i;
};

// The circuit simulator behind the stage: the piecewise-linear engine
// (pwl_run.cpp) or ngspice (ngspice_run.cpp; its absence in a build without
// ngspice, netlist_stage_unavailable.cpp). Each runs the circuit to the
// next host step with the duty held and gives the points it accepted.
class CircuitRun {
public:
    virtual ~CircuitRun() = default;
    virtual void set_conditions(const pv::Conditions& conditions) = 0;
    virtual double max_step_s() const = 0;
    // The array's |dI/dV| at its maximum power point under the present
    // conditions (S), where the stage spends its time.
    virtual void set_array_slope(double /*mpp_slope_s*/) {}
    // curve: the bench's model of the array under the present conditions
    // (the piecewise-linear engine solves the circuit against it; ngspice
    // has the array as a subcircuit of its own). state: the stage's state
    // at the start.
    virtual const std::vector<CircuitPoint>& run_to(double duty, double t_end_s, const plant::BoostState& state,
                                                    const circuit::ArrayCurve& curve) = 0;
    // A failure that the run's end shows (a switch that never switched):
    // empty when there is none.
    virtual std::string end_of_run_failure() const { return {}; }
};

std::unique_ptr<CircuitRun> make_ngspice_run(const NetlistSettings& settings, const pv::PvArray& array,
                                             double host_step_s, double duration_s);
std::unique_ptr<CircuitRun> make_pwl_run(const NetlistSettings& settings, const pv::PvArray& array,
                                         double host_step_s, double duration_s);

// Checks before any run what the piecewise-linear engine can know of the
// netlist (it reads, its mapping names what exists, the engine takes the
// circuit): "FILE:LINE: what" as std::invalid_argument.
void check_pwl_netlist(const NetlistSettings& settings, double host_step_s, double duration_s);

// What the piecewise-linear engine's reader accepted in the netlist but does
// not use, one "FILE:LINE: what" each, for the run's header (nothing when
// the netlist cannot be read: the checks say why).
std::vector<std::string> pwl_netlist_notes(const NetlistSettings& settings, double host_step_s, double duration_s);

// A power stage that is a netlist, run by the piecewise-linear engine
// (the default) or by ngspice with the bench's array inside it as a
// subcircuit (array_subcircuit.hpp). It has the stages' interface
// (plant/boost_stage.hpp), so the closed loop drives it like the others:
// once per host step the plug-in's duty cycle goes into the netlist's
// external duty source, the simulator runs to the next host step, and the
// points it accepted on the way are the stage's substeps.
//
// The engine solves the circuit against the bench's own curve of the array
// (the one the loop holds); ngspice takes the array's conditions through
// the subcircuit's external sources (set_conditions). ngspice keeps global
// state: one ngspice stage per process at a time (runs are in child
// processes of their own). Construction reads and checks the netlist
// (std::invalid_argument, "FILE:LINE: what"); failures during the run
// (ngspice's "timestep too small", a circuit whose diodes find no
// consistent state) come out of advance() as std::runtime_error.
class NetlistStage {
public:
    NetlistStage(const NetlistSettings& settings, const pv::PvArray& array, double host_step_s, double duration_s);
    ~NetlistStage();
    NetlistStage(const NetlistStage&) = delete;
    NetlistStage& operator=(const NetlistStage&) = delete;

    const plant::BoostState& state() const noexcept { return s_; }
    // The state at t = 0, before ngspice starts: its voltage becomes the
    // initial condition of the mapped node (ngspice gives no point at t = 0
    // under UIC, so the first host step reads this state).
    void reset(const plant::BoostState& s) noexcept { s_ = s; }

    // The conditions the array's subcircuit sees from now on.
    void set_conditions(const pv::Conditions& conditions);

    // The stages' interface: the curve is the bench's model of the same
    // array, used only to bring the present current onto new conditions.
    void set_source(double mpp_slope_s, double /*slope_dv_v*/) { run_->set_array_slope(mpp_slope_s); }
    template <class Source>
    void change_source(const Source& source, double mpp_slope_s, double /*slope_dv_v*/) {
        run_->set_array_slope(mpp_slope_s);
        s_.i_pv = source.current(s_.v, s_.i_pv);
        s_.i_l = s_.i_pv;
    }
    double max_substep() const noexcept;
    long long substeps_taken() const noexcept { return substeps_; }

    // Runs the circuit from t0 to t0 + dt with the duty source at `duty`;
    // observe(t_end, h, p_start, p_end) after each accepted point.
    template <class Source, class Observer>
    void advance(const Source& curve, double duty, double t0, double dt, Observer&& observe) {
        const CurveOf<Source> array(curve);
        const std::vector<CircuitPoint>& points = run_->run_to(duty, t0 + dt, s_, array);
        double t = t0, p = s_.v * s_.i_pv;
        for (const CircuitPoint& point : points) {
            const double p_end = point.v * point.i;
            observe(point.t_s, point.t_s - t, p, p_end);
            t = point.t_s;
            p = p_end;
        }
        if (!points.empty()) s_ = {points.back().v, points.back().i, points.back().i};
        substeps_ += static_cast<long long>(points.size());
    }

    // Why the run failed at its end (a switch that never switched), or empty.
    std::string end_of_run_failure() const { return run_->end_of_run_failure(); }

private:
    // The loop's curve of the array as the engine takes it.
    template <class Source>
    struct CurveOf final : circuit::ArrayCurve {
        explicit CurveOf(const Source& s) : source(s) {}
        double current(double v_v, double i_guess) const override { return source.current(v_v, i_guess); }
        const Source& source;
    };

    std::unique_ptr<CircuitRun> run_;
    plant::BoostState s_;
    long long substeps_ = 0;
};

}  // namespace mppt::netlist

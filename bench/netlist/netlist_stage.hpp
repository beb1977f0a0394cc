#pragma once

#include <memory>
#include <vector>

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

// The circuit simulator behind the stage (ngspice_run.cpp), or its absence
// in a build without ngspice (netlist_stage_unavailable.cpp).
class CircuitRun;

// A power stage that is a netlist run by ngspice, with the bench's array
// inside it as a subcircuit (array_subcircuit.hpp). It has the stages'
// interface (plant/boost_stage.hpp), so the closed loop drives it like the
// others: once per host step the plug-in's duty cycle goes into the
// netlist's external duty source, ngspice runs to the next host step (a
// breakpoint there makes it land on it), and the accepted points on the way
// are the stage's substeps. ngspice's own time step, not the bench's, sets
// the resolution; the array's conditions change through the subcircuit's
// external sources (set_conditions).
//
// The library keeps global state: one NetlistStage per process at a time
// (runs are in child processes of their own). Construction reads and checks
// the netlist (std::invalid_argument, "FILE:LINE: what"); ngspice starts at
// the first advance(), and its failures (a syntax error, a node the mapping
// names that the circuit lacks, "timestep too small") come out of advance()
// as std::runtime_error with ngspice's messages.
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
    void set_source(double /*mpp_slope_s*/, double /*slope_dv_v*/) noexcept {}
    template <class Source>
    void change_source(const Source& source, double /*mpp_slope_s*/, double /*slope_dv_v*/) {
        s_.i_pv = source.current(s_.v, s_.i_pv);
        s_.i_l = s_.i_pv;
    }
    double max_substep() const noexcept;
    long long substeps_taken() const noexcept { return substeps_; }

    // Runs the circuit from t0 to t0 + dt with the duty source at `duty`;
    // observe(t_end, h, p_start, p_end) after each accepted point.
    template <class Source, class Observer>
    void advance(const Source& /*curve*/, double duty, double t0, double dt, Observer&& observe) {
        const std::vector<CircuitPoint>& points = run_to(duty, t0 + dt);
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

private:
    // The accepted points after t_end's predecessor up to t_end.
    const std::vector<CircuitPoint>& run_to(double duty, double t_end_s);

    std::unique_ptr<CircuitRun> run_;
    plant::BoostState s_;
    long long substeps_ = 0;
};

}  // namespace mppt::netlist

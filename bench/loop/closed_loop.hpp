#pragma once

#include <functional>
#include <vector>

#include "loop/run_result.hpp"
#include "loop/run_settings.hpp"

namespace mppt::bench {

// Called now and then during a run with the fraction of it done (0 to 1).
using ProgressFn = std::function<void(double fraction_done)>;

// One host step as the run saw it, for callers with figures of their own
// (overlapping windows, say): the measurement and the plug-in's answer at
// its start, and the energies over it at the plant's resolution.
struct HostStep {
    double t_s;
    double dt_s;
    double energy_j;      // array energy over the step (trapezoidal over the substeps)
    double mpp_energy_j;  // what the maximum power point offered over the step
    double v;             // array voltage at the step's start, V
    double i;             // array current at the step's start, A
    double p_mpp;         // maximum power at the held conditions, W
    double v_mpp;         // voltage of that maximum, V
    double v_ref;         // the plug-in's reference, V
    double u;             // the plug-in's output
    double duty;          // duty cycle applied over the step
    pv::Conditions conditions;
};
using StepFn = std::function<void(const HostStep&)>;

// Takes the trace's rows as the run makes them (a file writer, say), so that
// a trace of any length costs no memory.
using TraceFn = std::function<void(const TraceSample&)>;

// Runs the plug-in in closed loop around the array and the boost stage.
// Once per host step, at time t = k * host_step: the plug-in gets the array's
// voltage and current with the reference step and the tracking period, its
// output u sets the duty cycle, and the plant advances to the next step at
// that duty in its own substeps. Throws std::invalid_argument for settings
// that cannot be run and host::PluginError for a plug-in that cannot be used.
// Thread-safe: runs share no state. on_step, when given, is called after
// every host step (it costs a few ns per step). The trace (settings'
// sample_interval_s) goes to on_trace when given, else into result.trace.
RunResult run_closed_loop(const RunSettings& settings, const ProgressFn& progress = {}, const StepFn& on_step = {},
                          const TraceFn& on_trace = {});

// One of several runs made together (run_closed_loops_together), with the
// callbacks of run_closed_loop.
struct LoopRun {
    const RunSettings* settings = nullptr;
    ProgressFn progress;
    StepFn on_step;
    TraceFn on_trace;
};

// Makes the runs on this thread two at a time, a host step of one and then
// a host step of the other in the same per-step loop, so that the two
// independent chains of dependent work could overlap in the processor.
// Every run's result is bit for bit the one run_closed_loop gives. Measured
// against the same runs one after the other, it is no faster (0.65-1.0x,
// docs/speed.md), so the runner does not use it; it stays for that
// measurement (closed_loop_benchmark). Each run loads a private copy of its
// plug-in, as run_closed_loop does: not for a process that loads plug-ins in
// place, where two runs of one file would share its state. Throws as
// run_closed_loop does, for the first run that cannot start.
std::vector<RunResult> run_closed_loops_together(const std::vector<LoopRun>& runs);

}  // namespace mppt::bench

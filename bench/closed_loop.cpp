/*
 * Runs a plug-in in closed loop. At each host step the stage's voltage and current go to the
 * plug-in, and its output u sets the duty at which the boost stage advances through its own
 * substeps. A ConditionsSchedule says how long the current conditions hold; the IV curve, its MPP
 * and the source slope given to the stage are recomputed only when the conditions change. Energy
 * is integrated per window, with steady-state sums after settle_s and a SettlingDetector timing
 * t_99, and the windows are then summed into a total.
 */
#include "bench/closed_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "bench/conditions_schedule.hpp"
#include "bench/private_plugin.hpp"
#include "metrics/settling_detector.hpp"
#include "plant/boost_stage.hpp"

namespace mppt::bench {

namespace {

// The array at the conditions currently held, with what the run needs of it.
struct HeldCurve {
    // Empty only until the first update_curve; the loop dereferences it without a check.
    std::optional<pv::IvCurve> curve;
    scenario::Conditions conditions;
    pv::OperatingPoint mpp{};
    double v_oc = 0.0;
    double mpp_slope_s = 0.0;  // |dI/dV| at the maximum power point
    double slope_dv_v = 0.0;   // voltage difference for slopes of this curve
};

void update_curve(HeldCurve& held, const pv::PvArray& array, const scenario::Conditions& c) {
    held.curve.emplace(array.curve(c));
    held.conditions = c;
    held.mpp = held.curve->maximum_power_point();
    held.v_oc = held.curve->open_circuit_voltage();
    // The slope step scales with V_oc but is never under 1e-6 V: V_oc = 40 V gives 4e-5 V.
    held.slope_dv_v = 1e-6 * std::max(held.v_oc, 1.0);
    // A one-sided difference from the MPP voltage; the slope and its step go to the stage together
    // through set_source.
    held.mpp_slope_s = std::abs(held.curve->current(held.mpp.v) - held.curve->current(held.mpp.v + held.slope_dv_v)) /
                       held.slope_dv_v;
}

long long host_steps_for(double duration_s, double host_step_s) {
    const double n = duration_s / host_step_s;
    const double nearest = std::round(n);
    // A duration that is a whole number of steps up to rounding gets exactly that many.
    if (std::abs(n - nearest) <= 1e-9 * std::max(1.0, nearest)) return static_cast<long long>(nearest);
    // Otherwise steps are rounded up: 1.00005 s at 1e-4 s is 10000.5 steps, run as 10001, so the
    // last one ends past the duration.
    return static_cast<long long>(std::ceil(n));
}

std::vector<Window> windows_or_whole_run(const RunSettings& s) {
    // With no windows the whole profile is one window labelled run, so the result always has a
    // window for the total to start from.
    if (!s.windows.empty()) return s.windows;
    return {Window{"run", 0.0, s.profile.duration_s()}};
}

}  // namespace

RunResult run_closed_loop(const RunSettings& settings, const ProgressFn& progress, const StepFn& on_step) {
    if (std::string why = check(settings); !why.empty()) throw std::invalid_argument(why);
    const auto wall_start = std::chrono::steady_clock::now();

    const pv::PvArray array(settings.module, settings.layout);
    const ConditionsSchedule schedule(settings.profile, settings.conditions_interval_s);
    PrivatePlugin plugin(settings.plugin);
    const simuser_fn simuser = plugin.simuser();

    RunResult result;
    const std::vector<Window> windows = windows_or_whole_run(settings);
    result.windows.resize(windows.size());
    for (std::size_t w = 0; w < windows.size(); ++w) {
        metrics::WindowMetrics& m = result.windows[w];
        m.label = windows[w].label;
        m.begin_s = windows[w].begin_s;
        m.end_s = windows[w].end_s;
        // Steady state begins settle_s into the window, capped at its end: a 0.5 to 1.0 s window
        // with settle_s 0.2 gives 0.7 s.
        m.steady_begin_s = std::min(windows[w].begin_s + settings.settle_s, windows[w].end_s);
    }

    const double dt = settings.host_step_s;
    const long long n_steps = host_steps_for(settings.profile.duration_s(), dt);
    // Progress is reported every 2^20 steps and once more with 1.0 at the end.
    const long long progress_every = 1LL << 20;

    ConditionsSchedule::Hold hold = schedule.hold_at(0.0);
    HeldCurve held;
    update_curve(held, array, hold.conditions);
    result.curve_updates = 1;

    plant::BoostStage stage(settings.boost);
    stage.set_source(held.mpp_slope_s, held.slope_dv_v);
    {
        // The stage starts at the array's open-circuit voltage or at 0 V, passing the array
        // current at that voltage.
        const double v0 = settings.start_at_open_circuit ? held.v_oc : 0.0;
        stage.reset({v0, 0.0, held.curve->current(v0)});
    }

    double in[4] = {0.0, 0.0, 0.0, 0.0};
    double out[3] = {0.0, 0.0, 0.0};
    long long next_sample = 0;
    std::size_t w = 0;
    std::size_t settling_for = windows.size();  // the window the detector is watching
    // Detector span in host steps, kept within 1 to 65536: 0.01 s at dt = 1e-4 s gives 100.
    const auto span_steps = static_cast<std::size_t>(
        std::clamp(std::round(settings.settling_average_s / dt), 1.0, 65536.0));
    metrics::SettlingDetector settling(span_steps, 0.99);

    auto record_final = [&](metrics::WindowMetrics& m) {
        const plant::BoostState& e = stage.state();
        m.final_point = {e.v, e.i_pv, e.v * e.i_pv};
        m.final_mpp = {held.mpp.v, held.mpp.i, held.mpp.p};
        m.conditions = held.conditions;
    };

    long long k = 0, substeps = 0;
    for (; k < n_steps; ++k) {
        const double t = static_cast<double>(k) * dt;
        // The hold is looked up again only once its until_s is passed, and the curve is rebuilt
        // only if the conditions differ.
        if (t >= hold.until_s) {
            hold = schedule.hold_at(t);
            if (!(hold.conditions == held.conditions)) {
                update_curve(held, array, hold.conditions);
                stage.set_source(held.mpp_slope_s, held.slope_dv_v);
                ++result.curve_updates;
            }
        }

        // All four inputs are written on every call, as a host does: the
        // plug-in gets its arrays, not a promise that they were left alone.
        const plant::BoostState& s = stage.state();
        in[0] = s.v;
        in[1] = s.i_pv;
        in[2] = settings.step_v;
        in[3] = settings.period_ticks;
        simuser(t, dt, in, out);
        const double u = out[0];
        if (!std::isfinite(u)) {
            // A non-finite u ends the run, recording the final point of window w if t lies inside
            // it; host_steps then counts only the steps before this one.
            if (w < windows.size() && t >= windows[w].begin_s && t < windows[w].end_s) record_final(result.windows[w]);
            result.diverged = true;
            result.divergence = "the plug-in's output u became " + std::string(std::isnan(u) ? "not a number" : "infinite") +
                                " at t = " + std::to_string(t) + " s";
            break;
        }
        const double duty = plant::duty_from_output(u, settings.boost);
        substeps += stage.substeps_for(dt);

        if (settings.sample_interval_s > 0.0 &&
            t >= static_cast<double>(next_sample) * settings.sample_interval_s) {
            result.trace.push_back({t, held.conditions.irradiance_w_m2, held.conditions.cell_temperature_c, s.v,
                                    s.i_pv, s.v * s.i_pv, held.mpp.p, held.mpp.v, out[2], u, out[1], duty});
            // The next sample is set from t, so a dt longer than the interval skips sample times
            // rather than catching up: interval 1e-3 s and t = 0.0025 s give next_sample 3.
            next_sample = static_cast<long long>(std::floor(t / settings.sample_interval_s)) + 1;
        }

        while (w < windows.size() && t >= windows[w].end_s) ++w;
        // Windows already ended are passed over; m stays null when t lies before the next window
        // begins or after the last one.
        metrics::WindowMetrics* m = (w < windows.size() && t >= windows[w].begin_s) ? &result.windows[w] : nullptr;

        double step_energy = 0.0;
        if (m == nullptr) {
            // Outside every window the energy is still integrated, for on_step, but credited to no
            // window.
            stage.advance(*held.curve, duty, t, dt,
                          [&](double, double h, double p0, double p1) { step_energy += 0.5 * h * (p0 + p1); });
        } else {
            const bool steady = t >= m->steady_begin_s;
            // Min and max start from the window's running values, so each step can only widen
            // them.
            double energy = 0.0, p_min = m->steady_p_min_w, p_max = m->steady_p_max_w;
            stage.advance(*held.curve, duty, t, dt, [&](double, double h, double p0, double p1) {
                energy += 0.5 * h * (p0 + p1);
                if (steady) {
                    p_min = std::min(p_min, p1);
                    p_max = std::max(p_max, p1);
                }
            });
            // The ideal energy takes the held MPP power for the whole step, against the
            // trapezoidal sum of the plant's substep powers.
            const double mpp_energy = held.mpp.p * dt;
            step_energy = energy;
            m->energy_j += energy;
            m->mpp_energy_j += mpp_energy;
            if (steady) {
                m->steady_energy_j += energy;
                m->steady_mpp_energy_j += mpp_energy;
                m->steady_duration_s += dt;
                m->steady_p_min_w = p_min;
                m->steady_p_max_w = p_max;
            }
            if (!m->reached_99()) {
                // A window not yet at 99% gets a fresh detector when first watched; once t_99 is
                // set the detector is no longer fed for it.
                if (settling_for != w) {
                    settling = metrics::SettlingDetector(span_steps, 0.99);
                    settling_for = w;
                }
                // Measured to the end of this step: begin 0.5 s, t = 0.52 s, dt = 1e-4 s gives
                // 0.0201 s.
                if (settling.add(energy, mpp_energy)) m->time_to_99_s = t + dt - m->begin_s;
            }
            // The last step of the window leaves its final operating point.
            if (static_cast<double>(k + 1) * dt >= m->end_s || k + 1 == n_steps) record_final(*m);
        }

        if (on_step) {
            on_step({t, dt, step_energy, held.mpp.p * dt, in[0], in[1], held.mpp.p, held.mpp.v, out[2], u, duty,
                     held.conditions});
        }
        if (progress && (k + 1) % progress_every == 0) progress(static_cast<double>(k + 1) / static_cast<double>(n_steps));
    }
    result.host_steps = k;
    result.plant_substeps = substeps;
    result.max_substep_s = stage.max_substep();

    // The total starts as a copy of the first window and each later window is added to it.
    result.total = result.windows.front();
    result.total.label = "total";
    for (std::size_t j = 1; j < result.windows.size(); ++j) metrics::accumulate(result.total, result.windows[j]);
    result.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    if (progress) progress(1.0);
    return result;
}

}  // namespace mppt::bench

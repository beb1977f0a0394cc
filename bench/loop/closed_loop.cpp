#include "loop/closed_loop.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "loop/conditions_schedule.hpp"
#include "pv/mpp_search.hpp"
#include "loop/private_plugin.hpp"
#include "metrics/settling_detector.hpp"
#include "plant/boost_stage.hpp"

namespace mppt::bench {

namespace {

// The array at the conditions currently held, with what the run needs of it.
struct HeldCurve {
    std::optional<pv::IvCurve> curve;
    pv::Conditions conditions;
    pv::OperatingPoint mpp{};
    double v_oc = 0.0;
    double mpp_slope_s = 0.0;  // |dI/dV| at the maximum power point
    double slope_dv_v = 0.0;   // voltage difference for slopes of this curve
};

// The first curve's maximum is searched for from scratch; every later one
// from the maximum before, which is close when conditions drift (a ramp
// moves it by millivolts per hold).
void update_curve(HeldCurve& held, const pv::PvArray& array, const pv::Conditions& c) {
    const bool had_curve = held.curve.has_value();
    held.curve.emplace(array.curve(c));
    held.conditions = c;
    held.mpp = had_curve ? pv::maximum_power_point_near(*held.curve, held.mpp.v) : held.curve->maximum_power_point();
    held.v_oc = held.curve->open_circuit_voltage();
    held.slope_dv_v = 1e-6 * std::max(held.v_oc, 1.0);
    held.mpp_slope_s = std::abs(held.curve->current(held.mpp.v) - held.curve->current(held.mpp.v + held.slope_dv_v)) /
                       held.slope_dv_v;
}

long long host_steps_for(double duration_s, double host_step_s) {
    const double n = duration_s / host_step_s;
    const double nearest = std::round(n);
    // A duration that is a whole number of steps up to rounding gets exactly that many.
    if (std::abs(n - nearest) <= 1e-9 * std::max(1.0, nearest)) return static_cast<long long>(nearest);
    return static_cast<long long>(std::ceil(n));
}

std::vector<Window> windows_or_whole_run(const RunSettings& s) {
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
        m.steady_begin_s = std::min(windows[w].begin_s + settings.settle_s, windows[w].end_s);
    }

    const double dt = settings.host_step_s;
    const long long n_steps = host_steps_for(settings.profile.duration_s(), dt);
    const long long progress_every = 1LL << 20;

    ConditionsSchedule::Hold hold = schedule.hold_at(0.0);
    HeldCurve held;
    update_curve(held, array, hold.conditions);
    result.curve_updates = 1;

    plant::BoostStage stage(settings.boost);
    stage.set_source(held.mpp_slope_s, held.slope_dv_v);
    {
        const double v0 = settings.start_at_open_circuit ? held.v_oc : 0.0;
        stage.reset({v0, 0.0, held.curve->current(v0)});
    }

    double in[4] = {0.0, 0.0, 0.0, 0.0};
    double out[3] = {0.0, 0.0, 0.0};
    std::size_t w = 0;
    std::size_t settling_for = windows.size();  // the window the detector is watching
    const auto span_steps = static_cast<std::size_t>(
        std::clamp(std::round(settings.settling_average_s / dt), 1.0, 65536.0));
    metrics::SettlingDetector settling(span_steps, 0.99);

    auto record_final = [&](metrics::WindowMetrics& m) {
        const plant::BoostState& e = stage.state();
        m.final_point = {e.v, e.i_pv, e.v * e.i_pv};
        m.final_mpp = {held.mpp.v, held.mpp.i, held.mpp.p};
        m.conditions = held.conditions;
    };

    // The first host step k with k * dt >= time_s (n_steps if none): the
    // loop's own comparison, so that a segment ends exactly where a check at
    // every step would have acted.
    auto first_step_at = [&](double time_s) -> long long {
        if (!(time_s > 0.0)) return 0;
        const double guess = std::ceil(time_s / dt);
        long long j = guess < static_cast<double>(n_steps) ? static_cast<long long>(guess) : n_steps;
        while (j > 0 && static_cast<double>(j - 1) * dt >= time_s) --j;
        while (j < n_steps && static_cast<double>(j) * dt < time_s) ++j;
        return j;
    };

    const double step_v = settings.step_v, period_ticks = settings.period_ticks;
    const double sample_interval = settings.sample_interval_s;
    double next_sample_t = 0.0;

    // The run goes in segments of host steps over which nothing but the
    // plant and the plug-in change: the same conditions, the same window and
    // part of it, no trace row or progress report due. Everything decided
    // per segment stays out of the per-step loop, which is the hot path.
    long long k = 0, substeps = 0;
    while (k < n_steps) {
        const double t0 = static_cast<double>(k) * dt;
        if (t0 >= hold.until_s) {
            hold = schedule.hold_at(t0);
            if (!(hold.conditions == held.conditions)) {
                update_curve(held, array, hold.conditions);
                stage.set_source(held.mpp_slope_s, held.slope_dv_v);
                ++result.curve_updates;
            }
        }
        while (w < windows.size() && t0 >= windows[w].end_s) ++w;
        metrics::WindowMetrics* const m =
            (w < windows.size() && t0 >= windows[w].begin_s) ? &result.windows[w] : nullptr;
        const bool steady = m != nullptr && t0 >= m->steady_begin_s;
        const bool settling_on = m != nullptr && !m->reached_99();
        if (settling_on && settling_for != w) {
            settling = metrics::SettlingDetector(span_steps, 0.99);
            settling_for = w;
        }

        long long k_end = std::min(n_steps, first_step_at(hold.until_s));
        if (w < windows.size()) {
            if (m == nullptr) {
                k_end = std::min(k_end, first_step_at(windows[w].begin_s));
            } else {
                if (!steady) k_end = std::min(k_end, first_step_at(m->steady_begin_s));
                k_end = std::min(k_end, first_step_at(windows[w].end_s));
            }
        }
        if (progress) k_end = std::min(k_end, (k / progress_every + 1) * progress_every);
        k_end = std::max(k_end, k + 1);

        const pv::IvCurve& curve = *held.curve;
        const double p_mpp = held.mpp.p;
        const double mpp_energy = p_mpp * dt;
        const long long substeps_per_step = stage.substeps_for(dt);
        double energy_j = 0.0, mpp_energy_j = 0.0, steady_energy_j = 0.0, steady_mpp_energy_j = 0.0;
        double steady_duration_s = 0.0, p_min = 0.0, p_max = 0.0;
        if (m != nullptr) {
            energy_j = m->energy_j;
            mpp_energy_j = m->mpp_energy_j;
            steady_energy_j = m->steady_energy_j;
            steady_mpp_energy_j = m->steady_mpp_energy_j;
            steady_duration_s = m->steady_duration_s;
            p_min = m->steady_p_min_w;
            p_max = m->steady_p_max_w;
        }

        bool diverged = false;
        // The per-step loop, compiled once for each kind of segment so that
        // none of these choices costs a test per step.
        auto run_steps = [&]<bool InWindow, bool Steady, bool Extras>() -> long long {
            long long j = k;
            for (; j < k_end; ++j) {
                const double t = static_cast<double>(j) * dt;
                // All four inputs are written on every call, as a host does: the
                // plug-in gets its arrays, not a promise that they were left alone.
                const plant::BoostState& s = stage.state();
                in[0] = s.v;
                in[1] = s.i_pv;
                in[2] = step_v;
                in[3] = period_ticks;
                simuser(t, dt, in, out);
                const double u = out[0];
                if (!std::isfinite(u)) [[unlikely]] {
                    if (InWindow) record_final(*m);
                    result.diverged = true;
                    result.divergence = "the plug-in's output u became " +
                                        std::string(std::isnan(u) ? "not a number" : "infinite") + " at t = " +
                                        std::to_string(t) + " s";
                    diverged = true;
                    return j;
                }
                const double duty = plant::duty_from_output(u, settings.boost);

                if (Extras && sample_interval > 0.0 && t >= next_sample_t) {
                    result.trace.push_back({t, held.conditions.irradiance_w_m2, held.conditions.cell_temperature_c,
                                            s.v, s.i_pv, s.v * s.i_pv, p_mpp, held.mpp.v, out[2], u, out[1], duty});
                    next_sample_t = (std::floor(t / sample_interval) + 1.0) * sample_interval;
                }

                // Per substep: the trapezoidal energy and the power's extremes.
                double energy = 0.0, p_lo = INFINITY, p_hi = -INFINITY;
                stage.advance(curve, duty, t, dt, [&](double, double h, double p0, double p1) {
                    energy += 0.5 * h * (p0 + p1);
                    if (Steady) {
                        p_lo = p1 < p_lo ? p1 : p_lo;
                        p_hi = p1 > p_hi ? p1 : p_hi;
                    }
                });
                if (InWindow) {
                    energy_j += energy;
                    mpp_energy_j += mpp_energy;
                    if (Steady) {
                        steady_energy_j += energy;
                        steady_mpp_energy_j += mpp_energy;
                        steady_duration_s += dt;
                        p_min = std::min(p_min, p_lo);
                        p_max = std::max(p_max, p_hi);
                    }
                }
                if (Extras && on_step) {
                    on_step({t, dt, energy, mpp_energy, in[0], in[1], p_mpp, held.mpp.v, out[2], u, duty,
                             held.conditions});
                }
                if (InWindow && settling_on && settling.add(energy, mpp_energy)) {
                    m->time_to_99_s = t + dt - m->begin_s;
                    return j + 1;
                }
            }
            return j;
        };
        const bool extras = sample_interval > 0.0 || static_cast<bool>(on_step);
        long long j = 0;
        if (m == nullptr) {
            j = extras ? run_steps.operator()<false, false, true>() : run_steps.operator()<false, false, false>();
        } else if (!steady) {
            j = extras ? run_steps.operator()<true, false, true>() : run_steps.operator()<true, false, false>();
        } else {
            j = extras ? run_steps.operator()<true, true, true>() : run_steps.operator()<true, true, false>();
        }
        substeps += (j - k) * substeps_per_step;
        if (m != nullptr) {
            m->energy_j = energy_j;
            m->mpp_energy_j = mpp_energy_j;
            m->steady_energy_j = steady_energy_j;
            m->steady_mpp_energy_j = steady_mpp_energy_j;
            m->steady_duration_s = steady_duration_s;
            m->steady_p_min_w = p_min;
            m->steady_p_max_w = p_max;
        }
        k = j;
        if (diverged) break;
        // The last step of the window leaves its final operating point.
        if (m != nullptr && (static_cast<double>(k) * dt >= m->end_s || k == n_steps)) record_final(*m);
        if (progress && k % progress_every == 0) progress(static_cast<double>(k) / static_cast<double>(n_steps));
    }
    result.host_steps = k;
    result.plant_substeps = substeps;
    result.max_substep_s = stage.max_substep();

    result.total = result.windows.front();
    result.total.label = "total";
    for (std::size_t j = 1; j < result.windows.size(); ++j) metrics::accumulate(result.total, result.windows[j]);
    result.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    if (progress) progress(1.0);
    return result;
}

}  // namespace mppt::bench

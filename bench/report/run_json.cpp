#include "report/run_json.hpp"

#include <cmath>

#include <cerrno>
#include <cstring>
#include <string>

#include "paths/path_text.hpp"
#include "loop/settings_registry.hpp"
#include "report/clamp_table.hpp"
#include "report/output_file.hpp"
#include "report/profile_table.hpp"
#include "report/run_status.hpp"
#include "sensors/sensor_settings.hpp"

namespace mppt::report {

using nlohmann::json;

// x + 0.0 is x, except that a negative zero becomes 0: a figure of nothing
// reads 0, not -0.0.
json number_or_null(double x) { return std::isfinite(x) ? json(x + 0.0) : json(nullptr); }
json percent_or_null(double fraction) { return number_or_null(100.0 * fraction); }

json window_json(const metrics::WindowMetrics& m) {
    const bool steady = m.steady_duration_s > 0.0;
    return json{{"label", m.label},
                {"begin_s", m.begin_s},
                {"end_s", m.end_s},
                {"irradiance_w_m2", m.conditions.irradiance_w_m2},
                {"cell_temperature_c", m.conditions.cell_temperature_c},
                {"eta_percent", percent_or_null(m.efficiency())},
                {"eta_ss_percent", steady ? percent_or_null(m.steady_efficiency()) : json(nullptr)},
                {"t_99_ms", m.reached_99() ? json(1e3 * m.time_to_99_s) : json(nullptr)},
                {"energy_j", m.energy_j},
                {"mpp_energy_j", m.mpp_energy_j},
                {"p_ss_w", steady ? number_or_null(m.steady_p_mean_w()) : json(nullptr)},
                {"ripple_w_pp", steady ? number_or_null(m.steady_ripple_w()) : json(nullptr)},
                {"v_end_v", m.final_point.v},
                {"p_end_w", m.final_point.p},
                {"v_mpp_end_v", m.final_mpp.v},
                {"p_mpp_end_w", m.final_mpp.p},
                // With shading: against the local maximum the operating point
                // was on (equal to the global figures on a single-peak curve).
                {"eta_local_percent", percent_or_null(m.local_efficiency())},
                {"p_local_mpp_end_w", m.final_local_mpp_w},
                {"ended_on_local_maximum", m.ended_on_local_maximum()},
                // The duty cycle at its clamps.
                {"duty_min_time_s", m.duty_min_time_s},
                {"duty_max_time_s", m.duty_max_time_s},
                {"max_abs_u", m.max_abs_u}};
}

namespace {

// A registry row's value at its JSON name, "boost.inductance_h" being
// "inductance_h" inside "boost"; whole numbers as integers.
void put_setting(json& doc, const bench::Setting& row, const bench::RunSettings& s) {
    const std::string_view name = row.json;
    const std::size_t dot = name.find('.');
    json& at = dot == std::string_view::npos ? doc : doc[std::string(name.substr(0, dot))];
    const std::string key(dot == std::string_view::npos ? name : name.substr(dot + 1));
    const double x = row.value_in(s);
    if (row.whole()) {
        at[key] = static_cast<long long>(x);
    } else {
        at[key] = x;
    }
}

}  // namespace

json settings_json(const bench::RunSettings& s) {
    const pv::Datasheet& d = s.module.datasheet;
    using bench::setting;
    json doc{{"duration_s", s.profile.duration_s()},
             {setting("module").json,
              {{"voc_v", d.voc_v},
               {"isc_a", d.isc_a},
               {"vmp_v", d.vmp_v},
               {"imp_a", d.imp_a},
               {"alpha_isc_a_per_k", d.alpha_isc_a_per_k},
               {"beta_voc_v_per_k", d.beta_voc_v_per_k},
               {"cells", d.cells_in_series}}},
             {setting("stage-model").json, plant::name_of(s.stage_model)},
             {setting("v-sensor").json, sensors::format_channel(s.sensors.voltage)},
             {setting("i-sensor").json, sensors::format_channel(s.sensors.current)},
             {"settling_average_s", s.settling_average_s},
             {setting("start").json, s.start_at_open_circuit ? "open-circuit" : "discharged"}};
    // Every number of the run's settings that has a JSON name.
    for (const bench::Setting& row : bench::settings_registry()) {
        if (!row.json.empty() && row.value_in != nullptr) put_setting(doc, row, s);
    }
    // The seed whole: past 2^53 a double would not hold it.
    doc[setting("sensor-seed").json] = s.sensors.seed;
    return doc;
}

json result_json(const bench::RunResult& r, const scenario::RampTest* ramp) {
    json j{{"diverged", r.diverged},
           {"divergence", r.diverged ? json(r.divergence) : json(nullptr)},
           {"total", window_json(r.total)}};
    json windows = json::array();
    for (const metrics::WindowMetrics& m : r.windows) windows.push_back(window_json(m));
    j["windows"] = windows;
    if (ramp != nullptr && r.windows.size() == ramp->segments.size()) {
        const metrics::RampEfficiency eta = ramp_efficiency_of(*ramp, r);
        json sequences = json::array();
        for (std::size_t q = 0; q < eta.per_sequence.size(); ++q) {
            sequences.push_back(
                {{"sequence", ramp->sequence_names[q]}, {"eta_percent", percent_or_null(eta.per_sequence[q])}});
        }
        j["ramp_test"] = {{"sequences", sequences}, {"overall_eta_percent", percent_or_null(eta.overall)}};
    }
    j["host_steps"] = r.host_steps;
    j["plant_substeps"] = r.plant_substeps;
    j["max_substep_s"] = r.max_substep_s;
    j["wall_s"] = r.wall_s;
    return j;
}

json identity_json(const RunIdentity& id) {
    return json{{"plugin", {{"path", id.plugin_path}, {"sha256", id.plugin_sha256}}},
                {"scenario", id.scenario},
                {"settings_line", id.settings}};
}

json run_document(const bench::RunSettings& settings, const std::string& scenario, double timeout_s,
                  const RunEnding& ending, const bench::RunResult* figures, const scenario::RampTest* ramp) {
    json doc = identity_json(identify_run(settings, scenario));
    doc["command"] = "run";
    doc["settings"] = settings_json(settings);
    doc["settings"][bench::setting("timeout").json] = timeout_s;
    // The status a sweep, a comparison and Python give the same run.
    RunClassification status{RunStatus::failed, ending.failure, 0, 0.0};
    if (!ending.failed && figures != nullptr) status = classify_run(*figures);
    doc["status"] = status_name(status.status);
    doc["reason"] = status.note.empty() ? json(nullptr) : json(status.note);
    doc["notes"] = figures != nullptr ? json(clamp_notes(settings, *figures, "window")) : json::array();
    doc["reached"] = {{"plugin_calls", ending.plugin_calls}, {"t_s", number_or_null(ending.t_s)}};
    doc["result"] = figures != nullptr ? result_json(*figures, ramp) : json(nullptr);
    return doc;
}

void write_json_file(const std::filesystem::path& path, const json& document) {
    OutputFile file(path);
    const std::string text = document.dump(2) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
        throw OutputError("cannot write '" + paths::text_of_path(path) + "': " + std::strerror(errno));
    }
    file.commit();
}

}  // namespace mppt::report

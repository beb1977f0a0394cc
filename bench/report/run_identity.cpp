/*
 * Builds a RunIdentity for a run: the plugin's path and SHA-256 digest, the scenario name, and one
 * settings text naming every setting's value. The settings text also carries digests of the
 * conditions profile and, for a netlist stage, of the circuit file and each file it includes.
 * Compile-time size checks tie the structures to the fields written here, so adding a field stops
 * the build until the text names it.
 */
#include "report/run_identity.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>

#include "paths/path_text.hpp"
#include "inputs/input_snapshot.hpp"
#include "report/file_sha256.hpp"

namespace mppt::report {

// A setting added to these structures must be added to the line below, or a
// sweep would resume over results made with another value of it.
// The size of RunSettings with the fields below, on the 64-bit platforms the bench runs on.
constexpr std::size_t kRunSettingsSize = 680;

// Each check compares a structure's size with the fields this file formats; adding a field changes
// the size and the assertion fails.
static_assert(sizeof(plant::BoostParameters) == 9 * sizeof(double),
              "BoostParameters changed: add the new field to run_identity.cpp");
static_assert(sizeof(pv::Datasheet) == 7 * sizeof(double) + sizeof(double),
              "Datasheet changed: add the new field to run_identity.cpp");
static_assert(sizeof(pv::Module) == sizeof(pv::Datasheet) + sizeof(std::optional<pv::CecParameters>) +
                                        sizeof(std::string) + sizeof(double) + sizeof(pv::BypassDiode),
              "Module changed: add the new field to run_identity.cpp");
static_assert(sizeof(sensors::ChannelSettings) == 6 * sizeof(double),
              "ChannelSettings changed: add the new field to run_identity.cpp");
static_assert(sizeof(netlist::NetlistSettings) ==
                  sizeof(std::filesystem::path) + 3 * sizeof(std::string) + sizeof(double) + 8,
              "NetlistSettings changed: add the new field to run_identity.cpp");
static_assert(sizeof(bench::RunSettings) == kRunSettingsSize,
              "RunSettings changed: add the new field to run_identity.cpp (and kRunSettingsSize)");

namespace {

// Formats one sensor channel's settings into the settings text.
std::string channel(const sensors::ChannelSettings& c) {
    return fmt::format("noise_sd={} bits={} full_scale={} cutoff={} Hz rate={} Hz delay={} s", c.noise_sd, c.bits,
                       c.full_scale, c.cutoff_hz, c.rate_hz, c.delay_s);
}

}  // namespace

RunIdentity identify_run(const bench::RunSettings& s, const std::string& scenario) {
    RunIdentity id;
    std::error_code ec;
    // The plugin path is made absolute when that works, or else kept as given; the digest is of
    // the file inputs::loaded_path names for it.
    const std::filesystem::path absolute = std::filesystem::absolute(s.plugin, ec);
    id.plugin_path = paths::text_of_path(ec ? s.plugin : absolute);
    id.plugin_sha256 = file_sha256(inputs::loaded_path(s.plugin));
    id.scenario = scenario;
    const auto& breakpoints = s.profile.breakpoints();
    // The digest covers the profile breakpoints' raw bytes, cut to its first 16 characters, so two
    // profiles with the same breakpoints get the same digest.
    const std::string conditions_digest =
        bytes_sha256(breakpoints.data(), breakpoints.size() * sizeof(scenario::Profile::Breakpoint)).substr(0, 16);
    const pv::Datasheet& m = s.module.datasheet;
    std::string library;
    // The CEC parameters and module name appear only when present; otherwise library is empty and
    // the module part ends at gamma_pmp.
    if (s.module.parameters) {
        const pv::CecParameters& c = *s.module.parameters;
        library =
            fmt::format(" name='{}' a_ref={} V I_L={} A I_o={} A R_s={} ohm G_sh={} S adjust={} %", s.module.name,
                        c.reference.modified_ideality_v, c.reference.photocurrent_a, c.reference.saturation_current_a,
                        c.reference.series_resistance_ohm, c.reference.shunt_conductance_s, c.adjust_percent);
    }
    const plant::BoostParameters& b = s.boost;
    // Every value goes into one text in a fixed order, so a change to any setting listed changes
    // the text.
    id.settings = fmt::format(
        "module voc={} V isc={} A vmp={} V imp={} A alpha_isc={} A/K beta_voc={} V/K cells={} gamma_pmp={} %/K{}; "
        "substrings={} bypass is={} A n={}; "
        "array {} in series x {} in parallel; "
        "stage L={} H R_L={} ohm C={} F bus={} V f_sw={} Hz diode={} V R_on={} ohm duty={}..{}; "
        "stage model {}; voltage sensor {}; current sensor {}; sensor seed {}; "
        "settle={} s; conditions interval={} s; settling average={} s; start={}; "
        "duration={} s; conditions digest {}",
        m.voc_v, m.isc_a, m.vmp_v, m.imp_a, m.alpha_isc_a_per_k, m.beta_voc_v_per_k, m.cells_in_series,
        m.gamma_pmp_percent_per_k, library, s.module.substrings, s.module.bypass.saturation_current_a,
        s.module.bypass.ideality, s.layout.modules_in_series, s.layout.strings_in_parallel, b.inductance_h,
        b.inductor_resistance_ohm, b.capacitance_f, b.bus_voltage_v, b.switching_frequency_hz, b.diode_drop_v,
        b.switch_resistance_ohm, b.duty_min, b.duty_max, plant::name_of(s.stage_model), channel(s.sensors.voltage),
        channel(s.sensors.current), s.sensors.seed, s.settle_s, s.conditions_interval_s, s.settling_average_s,
        s.start_at_open_circuit ? "open-circuit" : "discharged", s.profile.duration_s(), conditions_digest);
    // Netlist settings count only for the netlist stage model; with other models, different
    // netlist settings leave the identity unchanged.
    if (s.stage_model == plant::StageModel::netlist) {
        // The circuit is a setting like the others: its text, by its digest.
        const netlist::NetlistSettings& n = s.netlist;
        id.settings +=
            fmt::format("; netlist {} sha256 {} v={} i={} duty={} max_step={} s engine={}", paths::text_of_path(n.file),
                        file_sha256(inputs::loaded_path(n.file)), n.v_node, n.i_source, n.duty_source, n.max_step_s,
                        netlist::name_of(n.engine));
        // What it includes is part of its text.
        for (const inputs::CopiedFile& include : inputs::included_files(n.file)) {
            // The path shown is the include's original, but its digest is taken from its copy.
            id.settings += fmt::format("; include {} sha256 {}", paths::text_of_path(include.original),
                                       file_sha256(include.copy));
        }
    }
    return id;
}

}  // namespace mppt::report

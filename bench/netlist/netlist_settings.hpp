#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mppt::netlist {

// What simulates the netlist: the bench's own piecewise-linear engine
// (circuit/, every build) or ngspice (Linux builds with its library).
enum class NetlistEngine { pwl, ngspice };

constexpr const char* name_of(NetlistEngine e) noexcept { return e == NetlistEngine::ngspice ? "ngspice" : "pwl"; }
constexpr std::optional<NetlistEngine> netlist_engine_named(std::string_view name) noexcept {
    if (name == "pwl") return NetlistEngine::pwl;
    if (name == "ngspice") return NetlistEngine::ngspice;
    return std::nullopt;
}

// What a run on a netlist needs besides the rest of the run's settings: the
// circuit's file and, optionally, a mapping that replaces what the file's
// own mapping line says (an empty field keeps the file's).
struct NetlistSettings {
    std::filesystem::path file;
    std::string v_node;       // the node whose voltage is the plug-in's v
    std::string i_source;     // the 0 V source whose branch current is the plug-in's i
    std::string duty_source;  // the external source that carries the duty cycle
    double max_step_s = 0.0;  // ngspice's largest time step; 0 keeps the file's (or the host step)
    NetlistEngine engine = NetlistEngine::pwl;
};

// True when this build has the ngspice engine of the netlist stage (it was
// built with ngspice); the piecewise-linear engine is in every build.
bool netlist_stage_available() noexcept;

// Why this build has no ngspice engine and what to do, for a message that
// names the option or setting first; empty when it has one.
const char* netlist_stage_missing_reason() noexcept;

}  // namespace mppt::netlist

#pragma once

#include <optional>
#include <string_view>

namespace mppt::plant {

// Which model of the power stage a run uses: the averaged boost stage
// (BoostStage, fast, no ripple), the switched one (SwitchedBoostStage, the
// ripple at the switching frequency, an event per switch edge) or a netlist
// that ngspice simulates (netlist::NetlistStage, any topology).
enum class StageModel { averaged, switched, netlist };

constexpr std::string_view name_of(StageModel m) noexcept {
    switch (m) {
        case StageModel::switched:
            return "switched";
        case StageModel::netlist:
            return "netlist";
        case StageModel::averaged:
            break;
    }
    return "averaged";
}

constexpr std::optional<StageModel> stage_model_named(std::string_view name) noexcept {
    if (name == "averaged") return StageModel::averaged;
    if (name == "switched") return StageModel::switched;
    if (name == "netlist") return StageModel::netlist;
    return std::nullopt;
}

}  // namespace mppt::plant

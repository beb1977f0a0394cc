#pragma once

#include <optional>
#include <string_view>

namespace mppt::plant {

// Which model of the boost stage a run uses: the averaged one (BoostStage,
// fast, no ripple) or the switched one (SwitchedBoostStage, the ripple at the
// switching frequency, an event per switch edge).
enum class StageModel { averaged, switched };

constexpr std::string_view name_of(StageModel m) noexcept {
    return m == StageModel::switched ? "switched" : "averaged";
}

constexpr std::optional<StageModel> stage_model_named(std::string_view name) noexcept {
    if (name == "averaged") return StageModel::averaged;
    if (name == "switched") return StageModel::switched;
    return std::nullopt;
}

}  // namespace mppt::plant

#include "loop/guarded_arrays.hpp"

#include <bit>
#include <cstdint>

namespace mppt::bench {

namespace {

// A quiet NaN with a payload that no arithmetic produces (arithmetic NaNs
// carry a zero payload or propagate an input's).
constexpr std::uint64_t kCanaryBits = 0x7ff8'dead'beef'ca11ULL;

}  // namespace

GuardedArrays::GuardedArrays() {
    cells_.fill(std::bit_cast<double>(kCanaryBits));
    for (std::size_t k = 0; k < kInputs; ++k) cells_[kInStart + k] = 0.0;
    for (std::size_t k = 0; k < kOutputs; ++k) cells_[kOutStart + k] = 0.0;
}

std::string GuardedArrays::overwritten() const {
    constexpr std::size_t kNamed = 6;
    std::string cells;
    std::size_t count = 0;
    for (std::size_t c = 0; c < kCells; ++c) {
        const bool own = (c >= kInStart && c < kInStart + kInputs) || (c >= kOutStart && c < kOutStart + kOutputs);
        if (own || std::bit_cast<std::uint64_t>(cells_[c]) == kCanaryBits) continue;
        if (++count > kNamed) continue;
        // Named from the nearer array: past in[] up to the middle of the gap,
        // before out[] beyond it.
        const auto index = static_cast<long long>(c);
        const bool near_in = c < kInStart + kInputs + kGuardCells / 2;
        const std::string name = near_in ? "in[" + std::to_string(index - static_cast<long long>(kInStart)) + "]"
                                         : "out[" + std::to_string(index - static_cast<long long>(kOutStart)) + "]";
        cells += (cells.empty() ? "" : ", ") + name;
    }
    if (count > kNamed) cells += " and " + std::to_string(count - kNamed) + " more";
    return cells;
}

void GuardedArrays::check() const {
    const std::string cells = overwritten();
    if (cells.empty()) return;
    throw PluginFault("the plug-in wrote outside its arrays, to " + cells +
                      " (it is given in[0] to in[3] and out[0] to out[2]): a fault of the plug-in, which may as well "
                      "overwrite a host's memory; fix its array indices");
}

}  // namespace mppt::bench

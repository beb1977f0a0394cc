#pragma once

// The plug-in's input and output arrays, each inside a larger block whose
// extra cells hold a canary: a NaN with a payload no computation produces.
// A plug-in that writes past its arrays (out[5], out[100], in[-1]) changes
// a canary instead of the bench's own memory, and the run reports it as a
// fault of the plug-in, naming the cells.
//
// The canaries are checked once, at the end of the run, not after every
// call: a check after each call would read 2 x 128 cells per host step,
// several times the cost of the step itself, for a fault that is as well
// found at the end (the canary stays changed; only a plug-in that puts the
// very same bits back would hide).

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace mppt::bench {

// A run whose plug-in wrote outside its arrays: its figures are not trusted.
struct PluginFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class GuardedArrays {
public:
    static constexpr std::size_t kInputs = 4;
    static constexpr std::size_t kOutputs = 3;
    // Room for a stray index into the hundreds: past it, a write reaches
    // the bench's memory as it would in a host.
    static constexpr std::size_t kGuardCells = 128;

    GuardedArrays();

    double* in() noexcept { return cells_.data() + kInStart; }
    double* out() noexcept { return cells_.data() + kOutStart; }
    const double* in() const noexcept { return cells_.data() + kInStart; }
    const double* out() const noexcept { return cells_.data() + kOutStart; }

    // Empty when every canary is intact; else the cells written, as the
    // plug-in indexed them: "out[5], out[100]" (at most a few named).
    std::string overwritten() const;
    // Throws PluginFault naming the cells when a canary was overwritten.
    void check() const;

private:
    static constexpr std::size_t kInStart = kGuardCells;
    static constexpr std::size_t kOutStart = kInStart + kInputs + kGuardCells;
    static constexpr std::size_t kCells = kOutStart + kOutputs + kGuardCells;
    std::array<double, kCells> cells_;
};

}  // namespace mppt::bench

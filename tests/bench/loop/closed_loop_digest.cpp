// Runs the closed loop in this process on the command line's default run
// (three levels) and on the quick ramp test, with the averaged and the
// switched stage, and prints every figure of the whole run as an exact
// hexadecimal float. scripts/test-cross.sh runs it in the Linux
// and the Windows build and compares the output: the bench's figures must
// not depend on the platform. The averaged stage uses only IEEE arithmetic
// and agrees bit for bit. The switched stage's exact solution calls exp,
// expm1, sin, cos, sinh and cosh, which the C libraries round differently in
// the last bit: its exact lines start with "~" (compared, not required to
// agree), its printed efficiency must agree.
//   closed_loop_digest PLUGIN
//   closed_loop_digest PLUGIN --speed N   the default run N times: host steps per second
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"
#include "scenario/profile_option.hpp"

namespace {

// `exact`: "  " for figures that must agree bit for bit, "~ " for those
// that may differ in the last bits of the C library's functions.
void print_run(const char* name, const char* exact, const mppt::bench::RunResult& r) {
    const mppt::metrics::WindowMetrics& m = r.total;
    std::printf("%s: steps %lld substeps %lld curves %lld diverged %d\n", name, r.host_steps, r.plant_substeps,
                r.curve_updates, r.diverged ? 1 : 0);
    std::printf("%senergy %a mpp %a local %a\n", exact, m.energy_j, m.mpp_energy_j, m.local_mpp_energy_j);
    std::printf("%ssteady %a %a %a [%a, %a]\n", exact, m.steady_energy_j, m.steady_mpp_energy_j, m.steady_duration_s,
                m.steady_p_min_w, m.steady_p_max_w);
    std::printf("%st99 %a duty at limits %a %a max |u| %a final local %a\n", exact, m.time_to_99_s, m.duty_min_time_s,
                m.duty_max_time_s, m.max_abs_u, m.final_local_mpp_w);
    std::printf("  efficiency %.3f %%\n", 100.0 * m.efficiency());
}

// The command line's default run: 1000, 400 and 800 W/m2 at 25 C, 0.5 s
// each, its first 0.2 s of each level left out of the steady state.
mppt::bench::RunSettings default_run(const char* plugin) {
    mppt::bench::RunSettings settings;
    settings.plugin = plugin;
    mppt::bench::LevelSequence levels = mppt::bench::make_level_sequence({1000.0, 400.0, 800.0}, {25.0}, 0.5);
    settings.profile = levels.profile;
    settings.windows = levels.windows;
    settings.settle_s = 0.2;
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    const bool speed = argc == 4 && std::strcmp(argv[2], "--speed") == 0;
    if (argc != 2 && !speed) {
        std::fprintf(stderr, "usage: closed_loop_digest PLUGIN [--speed N]\n");
        return 2;
    }
    try {
        if (speed) {
            // The median of N runs, each in this process (the plug-in loaded from a private copy).
            std::vector<double> rates;
            for (int k = 0; k < std::max(1, std::atoi(argv[3])); ++k) {
                const mppt::bench::RunResult r = mppt::bench::run_closed_loop(default_run(argv[1]));
                rates.push_back(static_cast<double>(r.host_steps) / r.wall_s);
            }
            std::sort(rates.begin(), rates.end());
            std::printf("%.2f M host steps/s (median of %zu default runs)\n", rates[rates.size() / 2] / 1e6,
                        rates.size());
            return 0;
        }
        print_run("default", "  ", mppt::bench::run_closed_loop(default_run(argv[1])));
        mppt::bench::RunSettings settings;
        settings.plugin = argv[1];
        settings.profile = mppt::scenario::profile_from_option("ramps-quick").profile;
        print_run("averaged", "  ", mppt::bench::run_closed_loop(settings));
        settings.stage_model = mppt::plant::StageModel::switched;
        print_run("switched", "~ ", mppt::bench::run_closed_loop(settings));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "closed_loop_digest: %s\n", e.what());
        return 1;
    }
    return 0;
}

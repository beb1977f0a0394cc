// Runs the closed loop in this process on the quick ramp test, with the
// averaged and the switched stage, and prints every figure of the whole run
// as an exact hexadecimal float. scripts/test-cross.sh runs it in the Linux
// and the Windows build and compares the output: the bench's figures must
// not depend on the platform. The averaged stage uses only IEEE arithmetic
// and agrees bit for bit. The switched stage's exact solution calls exp,
// expm1, sin, cos, sinh and cosh, which the C libraries round differently in
// the last bit: its exact lines start with "~" (compared, not required to
// agree), its printed efficiency must agree.
//   closed_loop_digest PLUGIN
#include <cstdio>
#include <exception>

#include "loop/closed_loop.hpp"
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: closed_loop_digest PLUGIN\n");
        return 2;
    }
    try {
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

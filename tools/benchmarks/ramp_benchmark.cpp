// The speed figures of the dynamic tests, printed rather than asserted:
//  1. the full default ramp test (about five hours of simulated time) at a
//     host step of 10 us, on one core, in host steps per second;
//  2. a sweep's speed-up over the cores: the same grid of runs made by the
//     runner (each in a child process) one at a time and one per core.
// Usage: ramp_benchmark [--quick] [--jobs N] [--runs N]
//   --quick   the shortened ramp test instead of the full one in part 1
//   --jobs N  runs at once in part 2 (default: one per hardware thread)
//   --runs N  runs in the sweep of part 2 (default: twice the jobs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loop/closed_loop.hpp"
#include "loop/profile_windows.hpp"
#include "loop/recommended_settings.hpp"
#include "scenario/profile_option.hpp"
#include "runner/closed_loop_runs.hpp"
#include "sweep/sweep_runner.hpp"

namespace {

mppt::bench::RunSettings ramp_run(const char* profile, double host_step_s) {
    const mppt::scenario::NamedProfile named = mppt::scenario::profile_from_option(profile);
    mppt::bench::RunSettings s;
    s.plugin = MPPT_PLUGIN_PATH;
    s.profile = named.profile;
    s.windows = mppt::bench::windows_for(named);
    s.host_step_s = host_step_s;
    s.step_v = mppt::bench::kRecommendedStep_v;
    s.period_ticks = mppt::bench::kRecommendedPeriod_ticks;
    return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

unsigned parse_count(const char* text, const char* option) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > 4096) {
        std::fprintf(stderr, "ramp_benchmark: %s needs a whole number from 1 to 4096, not '%s'\n", option, text);
        std::exit(2);
    }
    return static_cast<unsigned>(n);
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    unsigned runs = 0;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[a], "--jobs") == 0 && a + 1 < argc) {
            jobs = parse_count(argv[++a], "--jobs");
        } else if (std::strcmp(argv[a], "--runs") == 0 && a + 1 < argc) {
            runs = parse_count(argv[++a], "--runs");
        } else {
            std::fprintf(stderr, "usage: ramp_benchmark [--quick] [--jobs N] [--runs N]\n");
            return 2;
        }
    }
    if (runs == 0) runs = 2 * jobs;

    // 1. One core, the whole test.
    const char* profile = quick ? "ramps-quick" : "ramps";
    const mppt::bench::RunSettings one = ramp_run(profile, 10e-6);
    std::printf("1. %s ramp test, %.1f s simulated, host step 10 us, step %g V, period %g ticks, one core\n",
                quick ? "quick" : "full default", one.profile.duration_s(), one.step_v, one.period_ticks);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const mppt::bench::RunResult r = mppt::bench::run_closed_loop(one);
    const double wall = seconds_since(start);
    std::printf(
        "   %lld host steps in %.2f s: %.2f M host steps/s (%.1f ns per host step; target >= 20 M/s)\n"
        "   %lld curve updates; eta over the slopes %.3f %%\n\n",
        r.host_steps, wall, 1e-6 * static_cast<double>(r.host_steps) / wall,
        1e9 * wall / static_cast<double>(r.host_steps), r.curve_updates, 100.0 * r.total.efficiency());
    std::fflush(stdout);

    // 2. The same grid of runs, through the runner, one process at a time and `jobs` at once.
    const mppt::bench::RunSettings base = ramp_run("ramps-quick", 20e-6);
    std::vector<double> steps;
    for (unsigned k = 0; k < runs; ++k) steps.push_back(0.02 + 0.01 * k);
    const auto grid = mppt::sweep::make_grid({base.host_step_s}, steps, {3.0});
    std::printf("2. sweep of %u runs of the quick ramp test at a host step of 20 us (%.0f s simulated each)\n", runs,
                base.profile.duration_s());
    std::fflush(stdout);
    auto timed = [&](unsigned processes) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<mppt::bench::RunSettings> settings;
        for (const auto& p : grid) settings.push_back(mppt::sweep::settings_at(base, p));
        const auto out = mppt::runner::run_closed_loops(settings, {processes, 0.0}).outcomes;
        const double s = seconds_since(t0);
        long long host_steps = 0;
        for (const auto& o : out) host_steps += o.result.host_steps;
        std::printf("   %3u process%s %7.2f s  %6.1f M host steps/s\n", processes, processes == 1 ? ":  " : "es:", s,
                    1e-6 * static_cast<double>(host_steps) / s);
        std::fflush(stdout);
        return s;
    };
    const double serial = timed(1);
    const double parallel = timed(jobs);
    const double speedup = serial / parallel;
    std::printf("   speed-up %.2f on %u processes = %.2f x the processes (target >= 0.8)\n", speedup, jobs,
                speedup / static_cast<double>(jobs));
    return 0;
}

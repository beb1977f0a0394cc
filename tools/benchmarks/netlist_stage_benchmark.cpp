// The netlist stage beside the switched model on the same scenario, in one
// run: simulated seconds per wall second of the whole closed loop (one
// level at 1000 W/m2, the recommended 10 us host step; 0.1 s on each
// shipped netlist, 10 s on the switched stage); then the peak memory of the
// netlist stage on slices of the quick ramp test of growing length (the
// bench keeps nothing per time point; what grows is ngspice's, see
// docs/netlist-stage.md). Every netlist run
// is in a child process of its own (ngspice is one simulator per process),
// whose peak resident set wait4 reports.
//
//   netlist_stage_benchmark [RAMP_SECONDS...]
//   netlist_stage_benchmark --memory-trace RAMP_SECONDS
// RAMP_SECONDS: the slices' lengths (default 0.25 1); the whole quick ramp
// test is about 240 s simulated, some hours of wall time on this stage.
// --memory-trace runs one slice in this process and prints, 40 times over
// it, the resident memory, its peak so far and the heap in use (glibc's
// count), so that one run shows memory against simulated time.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"
#include "scenario/ramp_profile.hpp"

namespace {

namespace fs = std::filesystem;
using mppt::bench::RunSettings;

struct ChildFigures {
    double simulated_s_per_wall_s = 0.0;
    long peak_rss_kb = 0;
    bool ok = false;
};

// Runs the settings in a child process: its speed through a pipe, its peak
// memory from wait4.
ChildFigures run_in_child(const RunSettings& s) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(stdout);  // or the child would print the parent's pending lines again
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double rate = -1.0;
        try {
            const auto r = mppt::bench::run_closed_loop(s);
            rate = s.profile.duration_s() / r.wall_s;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        if (write(fds[1], &rate, sizeof rate) != static_cast<ssize_t>(sizeof rate)) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    ChildFigures f;
    double rate = -1.0;
    const bool got = read(fds[0], &rate, sizeof rate) == static_cast<ssize_t>(sizeof rate);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.simulated_s_per_wall_s = rate;
    f.peak_rss_kb = usage.ru_maxrss;
    f.ok = got && rate > 0.0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return f;
}

RunSettings level_run(double duration_s) {
    RunSettings s;
    s.plugin = MPPT_PLUGIN_PATH;
    const auto levels = mppt::bench::make_level_sequence({1000.0}, {25.0}, duration_s);
    s.profile = levels.profile;
    s.windows = levels.windows;
    s.settle_s = 0.5 * duration_s;
    return s;
}

// The quick ramp test from the end of its start-up wait, for length_s.
mppt::scenario::Profile ramp_slice(double length_s) {
    const auto test = mppt::scenario::make_ramp_test(mppt::scenario::quick_ramp_settings());
    const double t0 = test.efficiency_start_s;
    std::vector<mppt::scenario::Profile::Breakpoint> points{{0.0, test.profile.at(t0)}};
    for (const auto& b : test.profile.breakpoints()) {
        if (b.time_s > t0 && b.time_s < t0 + length_s) points.push_back({b.time_s - t0, b.conditions});
    }
    return mppt::scenario::Profile(std::move(points), length_s);
}

RunSettings ramp_run(double length_s) {
    RunSettings s = level_run(0.1);
    s.profile = ramp_slice(length_s);
    s.windows.clear();
    s.settle_s = 0.0;
    s.stage_model = mppt::plant::StageModel::netlist;
    s.netlist.engine = mppt::netlist::NetlistEngine::ngspice;
    s.netlist.file = fs::path(MPPT_NETLISTS_DIR) / "boost.cir";
    return s;
}

// VmRSS and VmHWM of this process, MB.
struct Resident {
    double now_mb = 0.0;
    double peak_mb = 0.0;
};
Resident resident() {
    Resident r;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        const double mb = std::atof(line.c_str() + line.find(':') + 1) / 1024.0;
        if (line.starts_with("VmRSS:")) r.now_mb = mb;
        if (line.starts_with("VmHWM:")) r.peak_mb = mb;
    }
    return r;
}

// One ramp slice in this process, with its memory every kEvery_s simulated.
int memory_trace(double length_s) {
    const double every_s = length_s / 40.0;
    std::printf("quick ramp test on netlist boost.cir, from the end of its start-up wait, %g s simulated\n", length_s);
    std::printf("%12s %10s %12s %12s %12s\n", "simulated s", "wall s", "resident MB", "peak MB", "heap in use kB");
    const auto start = std::chrono::steady_clock::now();
    double next_s = every_s;
    const auto print = [&](double t_s) {
        const Resident r = resident();
        const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const struct mallinfo2 heap = mallinfo2();
        std::printf("%12.3f %10.1f %12.2f %12.2f %12.1f\n", t_s, wall_s, r.now_mb, r.peak_mb,
                    static_cast<double>(heap.uordblks + heap.hblkhd) / 1024.0);
        std::fflush(stdout);
    };
    print(0.0);
    try {
        mppt::bench::run_closed_loop(ramp_run(length_s), {}, [&](const mppt::bench::HostStep& step) {
            if (step.t_s + step.dt_s >= next_s) {
                print(step.t_s + step.dt_s);
                next_s += every_s;
            }
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--memory-trace") return memory_trace(std::atof(argv[2]));
    std::vector<double> slices;
    for (int k = 1; k < argc; ++k) slices.push_back(std::atof(argv[k]));
    if (slices.empty()) slices = {0.25, 1.0};

    std::printf("%-34s %18s %14s\n", "stage (1000 W/m2, 10 us host step)", "simulated s/wall s", "peak RSS MB");
    // The switched model over 10 s, so that its speed is not its start-up's.
    RunSettings switched = level_run(10.0);
    switched.stage_model = mppt::plant::StageModel::switched;
    const ChildFigures sw = run_in_child(switched);
    std::printf("%-34s %18.4g %14.1f\n", "switched model", sw.simulated_s_per_wall_s, sw.peak_rss_kb / 1024.0);
    // Each netlist on the circuit engine (2 s) and on ngspice (0.1 s).
    for (const char* netlist : {"boost.cir", "interleaved_boost.cir", "buck_charger.cir"}) {
        for (const auto engine : {mppt::netlist::NetlistEngine::pwl, mppt::netlist::NetlistEngine::ngspice}) {
            RunSettings s = level_run(engine == mppt::netlist::NetlistEngine::pwl ? 2.0 : 0.1);
            s.stage_model = mppt::plant::StageModel::netlist;
            s.netlist.engine = engine;
            s.netlist.file = fs::path(MPPT_NETLISTS_DIR) / netlist;
            const ChildFigures f = run_in_child(s);
            std::printf("%-34s %18.4g %14.1f%s   (%.0f times slower)\n",
                        (std::string("netlist ") + netlist + " " + mppt::netlist::name_of(engine)).c_str(),
                        f.simulated_s_per_wall_s, f.peak_rss_kb / 1024.0, f.ok ? "" : " FAILED",
                        sw.simulated_s_per_wall_s / f.simulated_s_per_wall_s);
        }
    }

    std::printf("\nquick ramp test on netlist boost.cir, from the end of its start-up wait:\n");
    std::printf("%-34s %18s %14s\n", "slice", "simulated s/wall s", "peak RSS MB");
    for (double length : slices) {
        const ChildFigures f = run_in_child(ramp_run(length));
        std::printf("%-34s %18.4g %14.1f%s\n", (std::to_string(length) + " s").c_str(), f.simulated_s_per_wall_s,
                    f.peak_rss_kb / 1024.0, f.ok ? "" : " FAILED");
    }
    return 0;
}

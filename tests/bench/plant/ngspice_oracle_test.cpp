// The switched stage against an independent circuit simulator: ngspice runs
// a netlist of the same stage (PWM switch, diode, inductor with its
// resistance, input capacitor, bus) fed by the same linear source, and the
// cycle-averaged voltage and inductor current and their ripple agree within
// the tolerances below, in continuous and discontinuous conduction.
//
// ngspice's switch is a resistor of RON when on; its diode is the Shockley
// diode with IS = 1e-12 A and N = 0.05, whose drop is nearly constant:
// N Vt ln(I / IS) = 1.29 mV * ln(I / IS), 35 mV at 0.5 A, 38 mV at 7 A. Our
// stage is given RON as the switch resistance and 37 mV as the diode drop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "plant/switched_boost_stage.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using mppt::plant::BoostParameters;
using mppt::plant::SwitchedBoostStage;

struct NortonSource {
    double isc;
    double rp;
    double current(double v, double /*warm_start*/) const { return isc - v / rp; }
};

struct Figures {
    double v_mean, i_l_mean, v_pp, i_l_pp;
};

// Both simulators run the same initial-value problem, so the window need
// not be in steady state.
constexpr double kRunS = 5e-3;      // simulated time, both simulators
constexpr double kMeasureS = 1e-3;  // the last 20 periods
constexpr double kSwitchOnOhm = 1e-3;
constexpr double kDiodeDropV = 0.037;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "ngspice_oracle_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// max_step_s bounds ngspice's time step: at the diode's turn-off in
// discontinuous conduction its steep exponential needs 10 ns steps, or the
// current overshoots below zero and the ripple comes out a few % high.
std::string netlist(const BoostParameters& p, const NortonSource& src, double duty, double v0, double i0,
                    double max_step_s) {
    const double period = 1.0 / p.switching_frequency_hz;
    std::ostringstream n;
    n.precision(12);
    n << "* boost stage, Norton source\n"
      << "I1 0 in DC " << src.isc << "\n"
      << "Rp in 0 " << src.rp << "\n"
      << "C1 in 0 " << p.capacitance_f << " IC=" << v0 << "\n"
      << "L1 in mid " << p.inductance_h << " IC=" << i0 << "\n"
      << "RL mid sw " << p.inductor_resistance_ohm << "\n"
      << "S1 sw 0 ctrl 0 SMOD\n"
      << "D1 sw bus DMOD\n"
      << "Vbus bus 0 " << p.bus_voltage_v
      << "\n"
      // On from 0.5 ns (half the rise) to d T, every period.
      << "Vctrl ctrl 0 PULSE(0 1 0 1n 1n " << duty * period - 1e-9 << " " << period << ")\n"
      << ".model SMOD SW(VT=0.5 VH=0.1 RON=" << kSwitchOnOhm << " ROFF=1e8)\n"
      << ".model DMOD D(IS=1e-12 N=0.05)\n"
      << ".tran " << max_step_s << " " << kRunS << " 0 " << max_step_s << " UIC\n";
    const double from = kRunS - kMeasureS;
    const char* const names[] = {"vmean", "imean", "vpp", "ipp"};
    const char* const measures[] = {"AVG v(in)", "AVG i(L1)", "PP v(in)", "PP i(L1)"};
    for (int k = 0; k < 4; ++k) {
        n << ".meas tran " << names[k] << " " << measures[k] << " FROM=" << from << " TO=" << kRunS << "\n";
    }
    n << ".end\n";
    return n.str();
}

// Runs ngspice in batch mode on the netlist and reads its measurements.
Figures run_ngspice(const std::string& text) {
    const std::string ngspice = MPPT_NGSPICE;
    if (ngspice.empty()) {
        throw std::runtime_error(
            "ngspice was not found when the build was configured; install it "
            "(bash scripts/install-deps.sh test) and configure again");
    }
    TempDir dir;
    const fs::path cir = dir.path() / "stage.cir", log = dir.path() / "stage.log";
    std::ofstream(cir) << text;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string a0 = ngspice, a1 = "-b", a2 = cir.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, ngspice.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + ngspice);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(log);
    std::map<std::string, double> meas;
    std::string line, all;
    while (std::getline(in, line)) {
        all += line + "\n";
        std::istringstream words(line);
        std::string name, eq;
        double value = 0.0;
        if (words >> name >> eq >> value && eq == "=") meas[name] = value;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || meas.size() < 4) {
        throw std::runtime_error("ngspice failed or measured nothing; its output:\n" + all);
    }
    return {meas["vmean"], meas["imean"], meas["vpp"], meas["ipp"]};
}

Figures run_ours(const BoostParameters& p, const NortonSource& src, double duty, double v0, double i0) {
    SwitchedBoostStage stage(p);
    stage.set_source(1.0 / src.rp, 1e-5);
    stage.reset({v0, i0, src.current(v0, 0.0)});
    const double host_step = 1e-6;
    const auto n = static_cast<long>(std::llround(kRunS / host_step));
    const auto n_from = static_cast<long>(std::llround((kRunS - kMeasureS) / host_step));
    double v_sum = 0.0, i_sum = 0.0, v_lo = 1e9, v_hi = -1e9, i_lo = 1e9, i_hi = -1e9;
    for (long k = 0; k < n; ++k) {
        double v_prev = stage.state().v, i_prev = stage.state().i_l;
        const bool measuring = k >= n_from;
        stage.advance(src, duty, k * host_step, host_step, [&](double, double h, double, double) {
            const auto& s = stage.state();
            if (measuring) {
                v_sum += 0.5 * h * (v_prev + s.v), i_sum += 0.5 * h * (i_prev + s.i_l);
                v_lo = std::min(v_lo, s.v), v_hi = std::max(v_hi, s.v);
                i_lo = std::min(i_lo, s.i_l), i_hi = std::max(i_hi, s.i_l);
            }
            v_prev = s.v, i_prev = s.i_l;
        });
    }
    return {v_sum / kMeasureS, i_sum / kMeasureS, v_hi - v_lo, i_hi - i_lo};
}

struct OracleCase {
    const char* name;
    NortonSource source;
    double duty, v0, i0;
    double spice_max_step_s;
};

class AgainstNgspice : public ::testing::TestWithParam<OracleCase> {};

TEST_P(AgainstNgspice, CycleAveragesAndRippleAgree) {
    const OracleCase& c = GetParam();
    BoostParameters p;  // the default stage at 20 kHz
    p.switch_resistance_ohm = kSwitchOnOhm;
    p.diode_drop_v = kDiodeDropV;
    const Figures spice = run_ngspice(netlist(p, c.source, c.duty, c.v0, c.i0, c.spice_max_step_s));
    const Figures ours = run_ours(p, c.source, c.duty, c.v0, c.i0);
    // Tolerances: 0.2 % of the mean voltage, 0.5 % of the mean current,
    // 2 % of either ripple (the diode's drop varies by a few mV with its
    // current in ngspice and is fixed in ours). Measured: the means within 0.003 %
    // and the ripple within 0.12 % in either mode.
    EXPECT_NEAR(ours.v_mean, spice.v_mean, 0.002 * spice.v_mean) << c.name;
    EXPECT_NEAR(ours.i_l_mean, spice.i_l_mean, 0.005 * spice.i_l_mean) << c.name;
    EXPECT_NEAR(ours.v_pp, spice.v_pp, 0.02 * spice.v_pp) << c.name;
    EXPECT_NEAR(ours.i_l_pp, spice.i_l_pp, 0.02 * spice.i_l_pp) << c.name;
    std::printf(
        "%s: mean v %.4f / %.4f V, mean i_L %.4f / %.4f A, v p-p %.4f / %.4f V, i_L p-p %.4f / %.4f A "
        "(ours / ngspice)\n",
        c.name, ours.v_mean, spice.v_mean, ours.i_l_mean, spice.i_l_mean, ours.v_pp, spice.v_pp, ours.i_l_pp,
        spice.i_l_pp);
}

// Continuous: 6.7 A against a boundary of 0.6 A; discontinuous: 0.4 A
// against 0.48 A.
INSTANTIATE_TEST_SUITE_P(Modes, AgainstNgspice,
                         ::testing::Values(OracleCase{"continuous", {8.0, 20.0}, 0.46, 26.3, 6.7, 100e-9},
                                           OracleCase{"discontinuous", {0.5, 200.0}, 0.46, 20.9, 0.0, 10e-9}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

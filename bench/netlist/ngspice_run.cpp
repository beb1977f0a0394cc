// The netlist stage on ngspice's shared library.
//
// ngspice runs the transient in its background thread; the bench's loop
// runs in the caller's. They take turns, never both at once: the caller
// sets the duty cycle and the next host step's instant and hands over;
// ngspice integrates, reporting each accepted point through SendData; at
// the point that reaches the host step it hands back and waits, inside
// SendData, for the next turn. The source callback (GetVSRCData) runs
// within Newton iterations and for steps that are later rejected, so it
// only returns the values held for the present turn; everything that
// depends on accepted points happens in SendData.
#include <dlfcn.h>
#include <fcntl.h>
#include <ngspice/sharedspice.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <fmt/format.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "circuit/netlist_reader.hpp"
#include "netlist/array_subcircuit.hpp"
#include "netlist/modulator_breakpoints.hpp"
#include "netlist/netlist_mapping.hpp"
#include "netlist/netlist_stage.hpp"

namespace mppt::netlist {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The netlist's modulators as the bench's reader finds them; none where it
// cannot read the netlist (ngspice takes more than the bench's engine
// does), which leaves their switching to ngspice's own time points.
ModulatorBreakpoints modulators_of(const NetlistSettings& settings, double host_step_s, double duration_s) {
    circuit::ReaderSettings r;
    r.overrides = {settings.v_node, settings.i_source, settings.duty_source, settings.max_step_s, 0};
    r.step_s = host_step_s;
    r.stop_s = duration_s;
    try {
        return ModulatorBreakpoints(circuit::read_circuit(settings.file, r));
    } catch (const std::exception&) {
        return {};
    }
}

// ngspice is one simulator per process.
std::atomic<bool> g_in_use{false};

// ngspice's messages worth keeping for a failure's report.
constexpr std::size_t kMaxMessages = 12;

// What ngspice reads by itself when it starts holds commands, and commands
// can start programs: spinit (in SPICE_SCRIPTS, or ngspice's own folder) and
// then .spiceinit from the working folder or, when there is none there, from
// the user's home folder. A .spiceinit that came with a netlist into the
// folder it is run from must not run, so ngspice starts in a private folder
// that holds the bench's own spinit (SPICE_SCRIPTS points there), which does
// what the packaged one does that a circuit can need: it loads the XSPICE
// code models of ngspice's folder. The working folder and the environment
// are set back, and the folder removed, once ngspice has started. (ngspice
// 39 reads the home folder's .spiceinit whatever it is told: the user's
// own file; the bench warns of it before the runs.)
class OwnInitFile {
public:
    OwnInitFile() {
        std::error_code ec;
        std::string templ = (std::filesystem::temp_directory_path(ec) / "mppt_bench-ngspice-XXXXXX").string();
        if (ec || ::mkdtemp(templ.data()) == nullptr) {
            throw std::runtime_error("cannot make a private folder for ngspice's start-up file");
        }
        folder_ = templ;
        spinit_ = folder_ + "/spinit";
        cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::FILE* f = std::fopen(spinit_.c_str(), "w");
        const std::string text = init_text();
        const bool written = f != nullptr && std::fputs(text.c_str(), f) >= 0;
        if (f == nullptr || std::fclose(f) != 0 || !written) {
            restore();
            throw std::runtime_error("cannot write ngspice's start-up file '" + spinit_ + "'");
        }
        if (cwd_ < 0 || ::chdir(folder_.c_str()) != 0) {
            restore();
            throw std::runtime_error("cannot start ngspice in the private folder '" + folder_ + "'");
        }
        const char* value = std::getenv("SPICE_SCRIPTS");
        if (value != nullptr) saved_ = value;
        ::setenv("SPICE_SCRIPTS", folder_.c_str(), 1);
    }
    ~OwnInitFile() { restore(); }
    OwnInitFile(const OwnInitFile&) = delete;
    OwnInitFile& operator=(const OwnInitFile&) = delete;

private:
    static std::string init_text() {
        std::string text = "* mppt_bench: the code models of ngspice's folder\n";
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&ngSpice_Init), &info) == 0 || info.dli_fname == nullptr) return text;
        const std::filesystem::path folder = std::filesystem::path(info.dli_fname).parent_path() / "ngspice";
        for (const char* model : {"spice2poly.cm", "analog.cm", "digital.cm", "xtradev.cm", "xtraevt.cm", "table.cm"}) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(folder / model, ec)) text += "codemodel " + (folder / model).string() + "\n";
        }
        return text;
    }

    void restore() noexcept {
        if (cwd_ >= 0) {
            // Back where relative output paths are meant; if that folder is
            // gone, nothing relative to it can be written anyway.
            [[maybe_unused]] const int back = ::fchdir(cwd_);
            ::close(cwd_);
            cwd_ = -1;
        }
        if (!folder_.empty()) {
            if (saved_) {
                ::setenv("SPICE_SCRIPTS", saved_->c_str(), 1);
            } else {
                ::unsetenv("SPICE_SCRIPTS");
            }
            if (!spinit_.empty()) ::unlink(spinit_.c_str());
            ::rmdir(folder_.c_str());
        }
        folder_.clear();
    }

    std::string folder_;
    std::string spinit_;
    std::optional<std::string> saved_;
    int cwd_ = -1;
};

}  // namespace

bool netlist_stage_available() noexcept { return true; }
const char* netlist_stage_missing_reason() noexcept { return ""; }

class NgspiceRun final : public CircuitRun {
public:
    NgspiceRun(const NetlistSettings& settings, const pv::PvArray& array, double host_step_s, double duration_s)
        : text_(read_netlist(settings.file)),
          mapping_(mapping_of(text_, settings)),
          array_(array),
          values_(array, pv::Conditions{}),
          host_step_s_(host_step_s),
          duration_s_(duration_s),
          max_step_s_(largest_step_s(mapping_, host_step_s)),
          v_name_(lower(mapping_.v_node)),
          i_name_(lower(mapping_.i_source) + "#branch"),
          duty_name_(lower(mapping_.duty_source)),
          modulators_(modulators_of(settings, host_step_s, duration_s)) {
        check_netlist(text_, mapping_);
        if (g_in_use.exchange(true)) {
            throw std::logic_error("ngspice runs one netlist per process; this process has one running");
        }
    }

    ~NgspiceRun() override {
        if (started_) {
            {
                std::lock_guard lock(mu_);
                stop_ = true;
            }
            cv_.notify_all();
            if (ngSpice_running()) ngSpice_Command(const_cast<char*>("bg_halt"));
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [this] { return finished_; });
            }
            ngSpice_Command(const_cast<char*>("remcirc"));
        }
        g_in_use = false;
    }

    void set_conditions(const pv::Conditions& c) override { values_ = ArraySourceValues(array_, c); }
    double max_step_s() const override { return max_step_s_; }

    const std::vector<CircuitPoint>& run_to(double duty, double t_end_s, const plant::BoostState& state,
                                            const circuit::ArrayCurve&) override {
        const double v0 = state.v;
        std::unique_lock lock(mu_);
        if (!failure_.empty()) throw std::runtime_error(failure_);
        duty_ = duty;
        target_s_ = t_end_s;
        points_.clear();
        spice_turn_ = true;
        if (!started_) {
            lock.unlock();
            start(v0);
            lock.lock();
        } else {
            cv_.notify_all();
        }
        cv_.wait(lock, [this] { return !spice_turn_ || finished_; });
        if (failure_.empty() && spice_turn_) failure_ = failure("ngspice stopped before the run's end", t_end_s);
        if (!failure_.empty()) throw std::runtime_error(failure_);
        return points_;
    }

private:
    // The netlist as ngspice gets it: the file's lines (so that ngspice's
    // line numbers are the file's) without its .end, then the array, the
    // initial voltage, the analysis and the end.
    std::vector<std::string> deck(double v0) const {
        std::vector<std::string> lines;
        for (const std::string& l : text_.lines) {
            const std::string t = lower(l.substr(0, l.find_first_of(" \t")));
            lines.push_back(t == ".end" ? "* " + l : l);
        }
        std::string sub = array_subcircuit(array_);
        for (std::size_t at = 0; at < sub.size();) {
            const std::size_t nl = sub.find('\n', at);
            lines.push_back(sub.substr(at, nl - at));
            at = nl + 1;
        }
        lines.push_back(".save none");
        lines.push_back(fmt::format(".ic v({})={:.17g}", mapping_.v_node, v0));
        lines.push_back(fmt::format(".tran {:.17g} {:.17g} 0 {:.17g} uic", host_step_s_, duration_s_, max_step_s_));
        lines.push_back(".end");
        return lines;
    }

    void start(double v0) {
        started_ = true;
        {
            const OwnInitFile own_init_file;
            ngSpice_Init(&NgspiceRun::on_char, &NgspiceRun::on_status, &NgspiceRun::on_exit, &NgspiceRun::on_data,
                         &NgspiceRun::on_init_data, &NgspiceRun::on_thread, this);
        }
        ngSpice_Init_Sync(&NgspiceRun::on_source, nullptr, nullptr, nullptr, this);
        std::vector<std::string> lines = deck(v0);
        std::vector<char*> pointers;
        for (std::string& l : lines) pointers.push_back(l.data());
        pointers.push_back(nullptr);
        const int loaded = ngSpice_Circ(pointers.data());
        std::unique_lock lock(mu_);
        if (loaded != 0 || !errors_.empty() || ngSpice_CurPlot() == nullptr) {
            failure_ = failure("ngspice cannot load the netlist", 0.0);
            finished_ = true;
            return;
        }
        lock.unlock();
        set_breakpoints();
        if (ngSpice_Command(const_cast<char*>("bg_run")) != 0) {
            lock.lock();
            failure_ = failure("ngspice cannot start the run", 0.0);
            finished_ = true;
        }
    }

    // The report of a failure: what happened and ngspice's own messages,
    // its line numbers given as the file's.
    std::string failure(std::string_view what, double t_s) const {
        std::string out = fmt::format("netlist {}: {}", text_.file, what);
        if (t_s > 0.0) out += fmt::format(" (at t = {:.6g} s)", t_s);
        const std::vector<std::string>& lines = errors_.empty() ? messages_ : errors_;
        for (const std::string& m : lines) out += "\n  " + with_file_line(m);
        return out;
    }

    // "... line 12 ..." in a message of ngspice is line 12 of the file.
    std::string with_file_line(const std::string& message) const {
        const std::string l = lower(message);
        const std::size_t at = l.find("line ");
        if (at == std::string::npos) return message;
        std::size_t end = at + 5;
        while (end < l.size() && std::isdigit(static_cast<unsigned char>(l[end]))) ++end;
        if (end == at + 5) return message;
        const int line = std::stoi(l.substr(at + 5, end - at - 5));
        if (line < 1 || line > static_cast<int>(text_.lines.size())) return message;
        return fmt::format("{}:{}: {}", text_.file, line, message);
    }

    // --- ngspice's callbacks (its thread, or the caller's while loading) ---

    static int on_char(char* text, int, void* self) {
        auto* r = static_cast<NgspiceRun*>(self);
        std::string_view s(text);
        if (!s.starts_with("stderr ")) return 0;
        s.remove_prefix(7);
        if (s.find_first_not_of(" \t") == std::string_view::npos) return 0;
        std::lock_guard lock(r->mu_);
        // An error's report runs over several lines (the line, then what is
        // wrong with it): the lines after an error's first belong to it.
        const std::string l = lower(s);
        if (l.find("error") != std::string::npos || l.find("too small") != std::string::npos) r->in_error_ = true;
        std::vector<std::string>& kept = r->in_error_ ? r->errors_ : r->messages_;
        if (kept.size() < kMaxMessages) kept.emplace_back(s);
        return 0;
    }
    static int on_status(char*, int, void*) { return 0; }
    static int on_exit(int status, NG_BOOL, NG_BOOL, int, void* self) {
        auto* r = static_cast<NgspiceRun*>(self);
        {
            std::lock_guard lock(r->mu_);
            if (r->failure_.empty() && status != 0) r->failure_ = r->failure("ngspice gave up", 0.0);
            r->finished_ = true;
        }
        r->cv_.notify_all();
        return 0;
    }
    static int on_thread(NG_BOOL not_running, int, void* self) {
        auto* r = static_cast<NgspiceRun*>(self);
        if (!not_running) return 0;
        {
            std::lock_guard lock(r->mu_);
            r->finished_ = true;
        }
        r->cv_.notify_all();
        return 0;
    }
    static int on_init_data(pvecinfoall info, int, void* self) {
        auto* r = static_cast<NgspiceRun*>(self);
        std::lock_guard lock(r->mu_);
        r->v_index_ = r->i_index_ = r->t_index_ = -1;
        for (int k = 0; k < info->veccount; ++k) {
            const std::string name = lower(info->vecs[k]->vecname);
            if (name == r->v_name_ || name == "v(" + r->v_name_ + ")") r->v_index_ = k;
            if (name == r->i_name_ || name == "i(" + lower(r->mapping_.i_source) + ")") r->i_index_ = k;
            if (name == "time") r->t_index_ = k;
        }
        const std::string at =
            r->mapping_.line != 0 ? fmt::format("{}:{}: ", r->text_.file, r->mapping_.line) : r->text_.file + ": ";
        if (r->v_index_ < 0) {
            r->failure_ = at + "v=" + r->mapping_.v_node + " names no node of the circuit";
        } else if (r->i_index_ < 0) {
            r->failure_ = at + "i=" + r->mapping_.i_source + " names no voltage source of the circuit";
        }
        return 0;
    }
    static int on_data(pvecvaluesall values, int, int, void* self) {
        auto* r = static_cast<NgspiceRun*>(self);
        std::unique_lock lock(r->mu_);
        if (r->stop_) return 0;
        const bool usable = r->failure_.empty() && r->t_index_ >= 0 && r->t_index_ < values->veccount;
        if (usable) {
            const double t = values->vecsa[r->t_index_]->creal;
            r->points_.push_back({t, values->vecsa[r->v_index_]->creal, values->vecsa[r->i_index_]->creal});
            // The breakpoint puts a point on the host step to rounding.
            if (t < r->target_s_ - 1e-9 * r->host_step_s_) return 0;
        } else if (r->failure_.empty()) {
            r->failure_ = r->failure("ngspice sent a point without its time", 0.0);
        }
        r->spice_turn_ = false;
        r->cv_.notify_all();
        r->cv_.wait(lock, [r] { return r->spice_turn_ || r->stop_; });
        if (!r->stop_) r->set_breakpoints();
        return 0;
    }
    // A point on the next host step and on each switching instant of the
    // modulators before it, at the duty held until then (see
    // modulator_breakpoints.hpp). Only while it is not ngspice's turn, or
    // from its own thread.
    void set_breakpoints() {
        ngSpice_SetBkpt(target_s_);
        switching_.clear();
        modulators_.instants(duty_, breakpoints_to_s_, target_s_, switching_);
        for (const double t : switching_) ngSpice_SetBkpt(t);
        breakpoints_to_s_ = target_s_;
    }
    static int on_source(double* value, double, char* name, int, void* self) {
        auto* r = static_cast<NgspiceRun*>(self);
        const std::string_view n(name);
        if (const auto v = r->values_.value_of(n)) {
            *value = *v;
        } else {
            const std::size_t dot = n.rfind('.');
            *value = lower(dot == std::string_view::npos ? n : n.substr(dot + 1)) == r->duty_name_ ? r->duty_ : 0.0;
        }
        return 0;
    }

    const NetlistText text_;
    const NetlistMapping mapping_;
    const pv::PvArray& array_;
    // Held for ngspice's source callback: written only while it is not ngspice's turn.
    ArraySourceValues values_;
    double duty_ = 0.0;
    const double host_step_s_, duration_s_, max_step_s_;
    const std::string v_name_, i_name_, duty_name_;
    const ModulatorBreakpoints modulators_;
    double breakpoints_to_s_ = 0.0;  // the modulators' instants are set up to here
    std::vector<double> switching_;

    std::mutex mu_;
    std::condition_variable cv_;
    bool started_ = false;
    bool spice_turn_ = false;
    bool finished_ = false;
    bool stop_ = false;
    bool in_error_ = false;
    double target_s_ = 0.0;
    int v_index_ = -1, i_index_ = -1, t_index_ = -1;
    std::vector<CircuitPoint> points_;
    std::string failure_;
    std::vector<std::string> errors_, messages_;
};

std::unique_ptr<CircuitRun> make_ngspice_run(const NetlistSettings& settings, const pv::PvArray& array,
                                             double host_step_s, double duration_s) {
    return std::make_unique<NgspiceRun>(settings, array, host_step_s, duration_s);
}

}  // namespace mppt::netlist

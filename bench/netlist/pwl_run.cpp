// The netlist stage on the bench's own piecewise-linear engine (circuit/).
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "circuit/circuit_checks.hpp"
#include "circuit/netlist_reader.hpp"
#include "circuit/pwl_engine.hpp"
#include "netlist/netlist_stage.hpp"

namespace mppt::netlist {

namespace {

circuit::Circuit circuit_of(const NetlistSettings& s, double host_step_s, double duration_s) {
    circuit::ReaderSettings reader;
    reader.overrides.v_node = s.v_node;
    reader.overrides.i_source = s.i_source;
    reader.overrides.duty_source = s.duty_source;
    reader.overrides.max_step_s = s.max_step_s;
    reader.step_s = host_step_s;
    reader.stop_s = duration_s;
    return circuit::read_circuit(s.file, reader);
}

// The diodes' on-state is fitted over the currents of the array's own
// range: up to its short-circuit current at standard test conditions
// (with a margin), down to a hundredth of that.
circuit::EngineOptions options_for(const pv::PvArray& array) {
    circuit::EngineOptions o;
    const pv::IvCurve stc = array.curve(pv::Conditions{});
    o.current_scale_a = std::max(1e-3, 1.2 * stc.short_circuit_current());
    return o;
}

}  // namespace

class PwlRun final : public CircuitRun {
public:
    PwlRun(const NetlistSettings& settings, const pv::PvArray& array, double host_step_s, double duration_s)
        : engine_(circuit_of(settings, host_step_s, duration_s), options_for(array)),
          v_node_(engine_.circuit().mapping.v_node),
          v_probe_(engine_.node_probe(v_node_)),
          i_probe_(engine_.source_probe(engine_.circuit().mapping.i_source)),
          max_step_s_(host_step_s) {}

    void set_conditions(const pv::Conditions&) override {}
    void set_array_slope(double mpp_slope_s) override { slope_s_ = mpp_slope_s; }
    // The engine's longest piece: a host step (its pieces end at the
    // sources' corners and the switches' and diodes' changes of state).
    double max_step_s() const override { return max_step_s_; }

    const std::vector<CircuitPoint>& run_to(double duty, double t_end_s, const plant::BoostState& state,
                                            const circuit::ArrayCurve& curve) override {
        if (!started_) {
            engine_.set_initial_node_voltage(v_node_, state.v);
            started_ = true;
        }
        engine_.set_array(&curve, slope_s_);
        engine_.set_external(duty);
        points_.clear();
        engine_.advance_to(t_end_s, [this](double t) {
            points_.push_back({t, engine_.probe(v_probe_), engine_.probe(i_probe_)});
        });
        return points_;
    }

    std::string end_of_run_failure() const override {
        std::string out;
        for (const circuit::Element* s : engine_.unswitched()) {
            if (!out.empty()) out += '\n';
            out += circuit::where_of(*s);
            out += "the switch never changed state over the run: its control never crossed its threshold "
                   "(vt +- vh); check the modulator's carrier and the duty's range";
        }
        return out;
    }

private:
    circuit::PwlEngine engine_;
    circuit::NodeId v_node_;
    int v_probe_;
    int i_probe_;
    double max_step_s_;
    double slope_s_ = 0.0;
    bool started_ = false;
    std::vector<CircuitPoint> points_;
};

std::unique_ptr<CircuitRun> make_pwl_run(const NetlistSettings& settings, const pv::PvArray& array,
                                         double host_step_s, double duration_s) {
    return std::make_unique<PwlRun>(settings, array, host_step_s, duration_s);
}

std::vector<std::string> pwl_netlist_notes(const NetlistSettings& settings, double host_step_s, double duration_s) {
    try {
        return circuit_of(settings, host_step_s, duration_s).notes;
    } catch (const std::invalid_argument&) {
        return {};
    }
}

void check_pwl_netlist(const NetlistSettings& settings, double host_step_s, double duration_s) {
    const circuit::PwlEngine engine(circuit_of(settings, host_step_s, duration_s));
    (void)engine;
}

}  // namespace mppt::netlist

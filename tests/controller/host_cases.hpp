#pragma once

// The checks a host can make of the built plug-in, written once over the
// platform's way of loading it: the Linux suite (plugin_host_test.cpp, dlopen)
// and the Windows host program (windows/host_checks.cpp, LoadLibrary) both run
// this table. Expected values are worked by hand from the controller's
// arithmetic, or come from the reference model and the controller core.
//
// A Host type supplies
//   Host::Path                   how the platform names a file
//   Host::File(const Path&)      a copy of a library under a unique name in the
//                                temporary folder, removed at the end; path()
//   Host::Library(const Path&)   a library loaded as a host loads it: simuser()
//                                resolved into the host's pointer type,
//                                module() its handle, unload() to let go early
//   Host::is_loaded(const Path&) whether the file is still mapped in this process
// and a Check type supplies
//   plugin()                     path of the built plug-in
//   expect(bool ok, const std::string& what)
//   expect_bits(double got, double want, const std::string& what)
//                                the same bits, any NaN matching any NaN
#include <cstdio>
#include <span>
#include <string>

#include "call_sequence.hpp"
#include "plugin/simuser.h"
#include "sequence_replay.hpp"

namespace mppt::testing {

// "got, expected want" with every digit, for the checks' messages.
inline std::string describe_difference(double got, double want) {
    char text[120];
    std::snprintf(text, sizeof text, "%.17g, expected %.17g", got, want);
    return text;
}

template <class Host, class Check>
struct HostCase {
    const char* name;
    void (*run)(Check&);
};

namespace host_cases_detail {

struct Outputs {
    double u, err, v_ref;
};

inline Outputs call(simuser_fn fn, double t, double v, double i, double step, double period) {
    double in[4] = {v, i, step, period};
    double out[3] = {-1.0, -1.0, -1.0};
    fn(t, 1e-6, in, out);
    return {out[0], out[1], out[2]};
}

// A freshly loaded copy: its state is zero, as after a host's first load.
template <class Host>
struct Fresh {
    explicit Fresh(const typename Host::Path& original) : file(original), library(file.path()) {}
    simuser_fn fn() const { return library.simuser(); }
    typename Host::File file;  // declared first: the file must outlive the loaded library
    typename Host::Library library;
};

// The first call after loading, worked by hand: tick 0 is a tracking instant;
// dv = 20 > 1e-4 and dP/dV = 100 / 20 = 5 > 0.01, so v_ref rises by 0.5;
// err = 20 - 0.5 = 19.5, the integral 19.5 * 0.038 = 0.741,
// u = integral * 0.038 + err * 0.038 = 0.741 * 0.038 + 0.741 = 0.769158.
template <class Check>
void expect_worked_example(Check& check, const Outputs& o, const std::string& when) {
    check.expect_bits(o.u, 0.769158, "u " + when);
    check.expect_bits(o.err, 19.5, "err " + when);
    check.expect_bits(o.v_ref, 0.5, "v_ref " + when);
}

template <class Host, class Check>
void first_call_after_loading_is_the_worked_example(Check& check) {
    Fresh<Host> plugin(check.plugin());
    expect_worked_example(check, call(plugin.fn(), 0.0, 20.0, 5.0, 0.5, 1.0), "on the first call");
}

template <class Host, class Check>
void state_carries_across_calls(Check& check) {
    Fresh<Host> plugin(check.plugin());
    call(plugin.fn(), 0.0, 20.0, 5.0, 0.5, 1.0);
    // Second update: dv = 1, dp = 21*5 - 100 = 5, slope 5: raise again.
    const Outputs o = call(plugin.fn(), 1.0 / 3000.0, 21.0, 5.0, 0.5, 1.0);
    check.expect_bits(o.v_ref, 1.0, "v_ref on the second call");
    check.expect_bits(o.err, 20.0, "err on the second call");
    const double integral = 0.741 + 20.0 * 0.038;
    check.expect_bits(o.u, integral * 0.038 + 20.0 * 0.038, "u on the second call");
}

template <class Host, class Check>
void two_loads_of_one_file_share_one_state(Check& check) {
    Fresh<Host> first(check.plugin());
    const typename Host::Library second(first.file.path());
    check.expect(second.module() == first.library.module(), "a second load of one file gave another module");
    call(first.fn(), 0.0, 20.0, 5.0, 0.5, 1.0);
    // The second handle sees the first call's state: dv = di = 0, v_ref stays 0.5.
    const Outputs o = call(second.simuser(), 1.0 / 3000.0, 20.0, 5.0, 0.5, 1.0);
    check.expect_bits(o.v_ref, 0.5, "v_ref through the second handle");
    check.expect_bits(o.u, (0.741 + 19.5 * 0.038) * 0.038 + 19.5 * 0.038, "u through the second handle");
}

template <class Host, class Check>
void a_copy_under_another_name_has_its_own_state(Check& check) {
    Fresh<Host> first(check.plugin());
    Fresh<Host> second(check.plugin());
    call(first.fn(), 0.0, 20.0, 5.0, 0.5, 1.0);
    call(first.fn(), 0.0, 30.0, 5.0, 0.5, 1.0);
    expect_worked_example(check, call(second.fn(), 0.0, 20.0, 5.0, 0.5, 1.0), "on the copy's first call");
}

template <class Host, class Check>
void unloading_and_loading_again_starts_from_zero(Check& check) {
    const typename Host::File file(check.plugin());
    for (int round = 0; round < 3; ++round) {
        const std::string when = "after " + std::to_string(round) + " unloads";
        typename Host::Library library(file.path());
        expect_worked_example(check, call(library.simuser(), 0.0, 20.0, 5.0, 0.5, 1.0), "first call " + when);
        // The same call again differs: the state did carry within this load.
        const Outputs again = call(library.simuser(), 0.0, 20.0, 5.0, 0.5, 1.0);
        check.expect(again.u != 0.769158, "the integral did not carry within a load " + when);
        library.unload();
        check.expect(!Host::is_loaded(file.path()), "the library is still mapped after unloading " + when);
    }
}

template <class Host, class Check>
void one_array_as_input_and_output_gives_the_same_outputs(Check& check) {
    Fresh<Host> separate(check.plugin());
    Fresh<Host> aliased(check.plugin());
    const double samples[][5] = {
        {0.0, 20.0, 5.0, 0.5, 1.0},
        {0.0004, 20.5, 5.1, 0.5, 1.0},
        {0.0007, 20.2, 5.3, 0.5, 2.0},
        {0.0011, 19.0, 4.0, -0.25, 3.0},
    };
    int k = 0;
    for (const auto& s : samples) {
        double in[4] = {s[1], s[2], s[3], s[4]};
        double out[3];
        separate.fn()(s[0], 1e-6, in, out);
        double both[4] = {s[1], s[2], s[3], s[4]};
        aliased.fn()(s[0], 1e-6, both, both);
        for (int j = 0; j < 3; ++j) {
            check.expect_bits(both[j], out[j], "out[" + std::to_string(j) + "] at sample " + std::to_string(k));
        }
        ++k;
    }
}

template <class Host, class Check>
void host_step_shorter_than_a_tick_tracks_on_every_call_of_a_multiple(Check& check) {
    // 1 us host step, period 2. Tick 0 covers calls 0..333 (0.003 k < 1),
    // tick 1 calls 334..666, tick 2 calls 667..999. With constant voltage and
    // a current that rises 0.02 A per call, every update raises v_ref by step.
    Fresh<Host> plugin(check.plugin());
    int tracked_in_odd_tick = 0;
    double v_ref = 0.0;
    for (int k = 0; k <= 900; ++k) {
        const Outputs o = call(plugin.fn(), k * 1e-6, 20.0, 1.0 + 0.02 * k, 1.0, 2.0);
        if (k >= 334 && k <= 666 && o.v_ref != v_ref) ++tracked_in_odd_tick;
        v_ref = o.v_ref;
    }
    check.expect(tracked_in_odd_tick == 0,
                 std::to_string(tracked_in_odd_tick) + " calls of the odd tick moved the reference");
    check.expect_bits(v_ref, 334.0 + (900 - 667 + 1), "v_ref after 901 calls");
}

// The fixed sequence every build replays; the printed digest is what
// scripts/test-cross.sh compares across platforms.
template <class Host, class Check>
void random_sequence_matches_the_references(Check& check) {
    Fresh<Host> plugin(check.plugin());
    CallSequence sequence(kSequenceSeed);
    const ReplayResult result = replay_sequence(plugin.fn(), sequence, kSequenceCalls);
    if (result.mismatch) {
        check.expect(false, result.mismatch->describe());
        return;
    }
    print_digest(result.digest, kSequenceCalls);
}

}  // namespace host_cases_detail

// Every case, in the order they run.
template <class Host, class Check>
std::span<const HostCase<Host, Check>> host_cases() {
    namespace d = host_cases_detail;
    static const HostCase<Host, Check> cases[] = {
        {"first_call_after_loading_is_the_worked_example",
         d::first_call_after_loading_is_the_worked_example<Host, Check>},
        {"state_carries_across_calls", d::state_carries_across_calls<Host, Check>},
        {"two_loads_of_one_file_share_one_state", d::two_loads_of_one_file_share_one_state<Host, Check>},
        {"a_copy_under_another_name_has_its_own_state", d::a_copy_under_another_name_has_its_own_state<Host, Check>},
        {"unloading_and_loading_again_starts_from_zero", d::unloading_and_loading_again_starts_from_zero<Host, Check>},
        {"one_array_as_input_and_output_gives_the_same_outputs",
         d::one_array_as_input_and_output_gives_the_same_outputs<Host, Check>},
        {"host_step_shorter_than_a_tick_tracks_on_every_call_of_a_multiple",
         d::host_step_shorter_than_a_tick_tracks_on_every_call_of_a_multiple<Host, Check>},
        {"random_sequence_matches_the_references", d::random_sequence_matches_the_references<Host, Check>},
    };
    return cases;
}

}  // namespace mppt::testing

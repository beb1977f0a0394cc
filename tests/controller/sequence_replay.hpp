#pragma once

// The one replay of a call sequence through a loaded plug-in, shared by the
// GoogleTest suite, the digest program of the cross-platform comparison and
// the Windows host program: every output is compared bit for bit with the
// independent reference model and with the controller core compiled into
// the test, and added to the digest.
#include <cstdio>
#include <optional>
#include <string>

#include "call_sequence.hpp"
#include "control/controller_step.hpp"
#include "plugin/simuser.h"
#include "reference_model.hpp"

namespace mppt::testing {

// The first output of the plug-in that differs from a reference.
struct SequenceMismatch {
    int call;
    const char* output;     // "u", "err" or "v_ref"
    const char* reference;  // which reference gives `want`
    double got;
    double want;

    std::string describe() const {
        char text[200];
        std::snprintf(text, sizeof text, "call %d: %s is %.17g, %s gives %.17g", call, output, got, reference, want);
        return text;
    }
};

struct ReplayResult {
    std::optional<SequenceMismatch> mismatch;  // empty when every output agreed
    std::uint64_t digest;                      // over the calls made, up to the mismatch
};

// Replays `calls` calls of `sequence` through `simuser` (a plug-in freshly
// loaded, so that its state starts at zero like the references'), stopping
// at the first output that differs from either reference.
inline ReplayResult replay_sequence(simuser_fn simuser, CallSequence& sequence, int calls) {
    ReferenceController model;
    ControllerState core{};
    OutputDigest digest;
    constexpr const char* kNames[3] = {"u", "err", "v_ref"};
    for (int k = 0; k < calls; ++k) {
        HostCall call = sequence.next();
        const ReferenceController::Out expect = model.call(call.t, call.in);
        const ControllerOutputs own = controller_step(core, call.t, {call.in[0], call.in[1], call.in[2], call.in[3]});
        double out[3];
        simuser(call.t, 1e-6, call.in, out);
        const double from_model[3] = {expect.u, expect.err, expect.v_ref};
        const double from_core[3] = {own.u, own.err, own.v_ref};
        for (int j = 0; j < 3; ++j) {
            if (!same_bits(out[j], from_model[j])) {
                return {SequenceMismatch{k, kNames[j], "the reference model", out[j], from_model[j]}, digest.value()};
            }
            if (!same_bits(out[j], from_core[j])) {
                return {SequenceMismatch{k, kNames[j], "the controller core", out[j], from_core[j]}, digest.value()};
            }
            digest.add(out[j]);
        }
    }
    return {std::nullopt, digest.value()};
}

}  // namespace mppt::testing

// Replays the fixed call sequence through a built plug-in, loaded the way a
// host loads it, checks every output bit for bit against the reference model
// and prints a digest of the outputs, so that builds for other platforms can
// be compared with this one on exactly the same calls.
//   plugin_sequence_digest PLUGIN
#include <cstdio>
#include <exception>

#include "call_sequence.hpp"
#include "host/plugin_library.hpp"
#include "reference_model.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN\n  PLUGIN  path of a built controller plug-in\n", argv[0]);
        return 2;
    }
    try {
        const mppt::host::PluginLibrary plugin(argv[1]);
        mppt::testing::ReferenceController model;
        mppt::testing::CallSequence sequence(mppt::testing::kSequenceSeed);
        mppt::testing::OutputDigest digest;
        const char* names[3] = {"u", "err", "v_ref"};
        for (int k = 0; k < mppt::testing::kSequenceCalls; ++k) {
            mppt::testing::HostCall call = sequence.next();
            const auto expect = model.call(call.t, call.in);
            double out[3];
            plugin.simuser()(call.t, 1e-6, call.in, out);
            const double want[3] = {expect.u, expect.err, expect.v_ref};
            for (int j = 0; j < 3; ++j) {
                if (!mppt::testing::same_bits(out[j], want[j])) {
                    std::fprintf(stderr, "call %d: %s is %.17g, the reference model gives %.17g\n", k,
                                 names[j], out[j], want[j]);
                    return 1;
                }
                digest.add(out[j]);
            }
        }
        mppt::testing::print_digest(digest.value(), mppt::testing::kSequenceCalls);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

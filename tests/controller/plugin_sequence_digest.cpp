// Replays the fixed call sequence through a built plug-in, loaded the way a
// host loads it, checks every output bit for bit against the reference model
// and the controller core, and prints a digest of the outputs, so that builds
// for other platforms can be compared with this one on exactly the same calls.
//   plugin_sequence_digest PLUGIN
#include <cstdio>
#include <exception>

#include "host/plugin_library.hpp"
#include "sequence_replay.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN\n  PLUGIN  path of a built controller plug-in\n", argv[0]);
        return 2;
    }
    try {
        const mppt::host::PluginLibrary plugin(argv[1]);
        mppt::testing::CallSequence sequence(mppt::testing::kSequenceSeed);
        const mppt::testing::ReplayResult result =
            mppt::testing::replay_sequence(plugin.simuser(), sequence, mppt::testing::kSequenceCalls);
        if (result.mismatch) {
            std::fprintf(stderr, "%s\n", result.mismatch->describe().c_str());
            return 1;
        }
        mppt::testing::print_digest(result.digest, mppt::testing::kSequenceCalls);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

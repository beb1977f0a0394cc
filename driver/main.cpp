// A minimal host stand-in: loads the plug-in by path and prints the outputs of
// a few calls of a fixed scenario, so that a build can be checked by eye.
#include <cstdio>
#include <exception>

#include "host/plugin_library.hpp"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : MPPT_DEFAULT_PLUGIN;
    try {
        mppt::host::PluginLibrary plugin(path);
        // A source whose voltage climbs 0.25 V per call while its current sags.
        const double dt = 1.0 / 3000.0;
        std::printf("%8s %8s %8s %12s %12s %12s\n", "t [s]", "v [V]", "i [A]", "u", "err [V]", "v_ref [V]");
        for (int k = 0; k < 12; ++k) {
            const double t = k * dt;
            const double v = 20.0 + 0.25 * k;
            const double i = 5.0 - 0.05 * k * k;
            double in[4] = {v, i, 0.5, 1.0};
            double out[3] = {};
            plugin.simuser()(t, dt, in, out);
            std::printf("%8.5f %8.3f %8.3f %12.6f %12.6f %12.6f\n", t, v, i, out[0], out[1], out[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}

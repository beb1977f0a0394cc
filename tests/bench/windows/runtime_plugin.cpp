// A plug-in built the way MinGW builds a C++ DLL by default, with the
// compiler's runtime as DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll, and
// through libstdc++ libwinpthread-1.dll), which a Windows machine does not
// have: a host finds them only when they sit beside the plug-in.
#include <stdexcept>
#include <string>

extern "C" __declspec(dllexport) void simuser(double t, double, double*, double* out) {
    double duty = 0.3;
    try {
        if (t >= 0.0) throw std::runtime_error(std::to_string(t));
    } catch (const std::exception& e) {
        duty = std::string(e.what()).size() > 0 ? 0.6 : 0.1;
    }
    out[0] = duty;
    out[1] = 0.0;
    out[2] = 0.0;
}

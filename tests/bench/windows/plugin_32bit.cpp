// A plug-in built for 32-bit Windows: the 64-bit bench must refuse it by name.
extern "C" __declspec(dllexport) void simuser(double, double, double*, double* out) {
    out[0] = 0.0;
    out[1] = 0.0;
    out[2] = 0.0;
}

// A controller that shows a message box at its first call, as a plug-in left
// with a debugging aid does: on a desktop it would wait for someone to press
// OK. Its answer is in its output: a duty of 0.5 after the box returned.
#include <windows.h>

extern "C" __declspec(dllexport) void simuser(double, double, double*, double* out) {
    static bool shown = false;
    if (!shown) {
        shown = true;
        MessageBoxW(nullptr, L"first call", L"tracker debug", MB_OK | MB_ICONINFORMATION);
    }
    out[0] = 0.5;
    out[1] = 0.0;
    out[2] = 0.0;
}

// libFuzzer target: the input is a sequence of calls, seven doubles each
// (t, delt, v, i, step, period, and a selector that sometimes aliases in and
// out). The state is the plug-in's own and carries across inputs, so the
// fuzzer also explores long-lived, poisoned and saturated states.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/simuser.h"

extern "C" void simuser(double t, double delt, double* in, double* out);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kCall = 7 * sizeof(double);
    for (std::size_t offset = 0; offset + kCall <= size; offset += kCall) {
        double d[7];
        std::memcpy(d, data + offset, kCall);
        double in[4] = {d[2], d[3], d[4], d[5]};
        double out[3];
        if (d[6] > 0.0) {
            simuser(d[0], d[1], in, in);
        } else {
            simuser(d[0], d[1], in, out);
        }
    }
    return 0;
}

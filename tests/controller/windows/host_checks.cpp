// The checks shared with the Linux suite (../host_cases.hpp), run through
// LoadLibrary, and the Windows-only one: the DLL's entry point does no work.
// Expected values are worked by hand from the controller's arithmetic or come
// from the in-process core, compiled into this program from the same sources
// with the same floating-point flags.
#include "host_checks.hpp"

#include "control/controller_step.hpp"
#include "host_cases.hpp"
#include "loaded_dll.hpp"

namespace mppt::windows {

void CheckContext::expect_bits(double got, double want, const std::string& what) {
    if (mppt::testing::same_bits(got, want)) return;
    failures_.push_back(what + ": " + mppt::testing::describe_difference(got, want));
}

namespace {

// The platform's side of the shared checks.
struct WindowsHost {
    using Path = std::wstring;
    using File = DllCopy;
    using Library = LoadedDll;
    static bool is_loaded(const Path& path) { return GetModuleHandleW(path.c_str()) != nullptr; }
};

struct Outputs {
    double u, err, v_ref;
};

Outputs call(simuser_fn fn, double t, double v, double i, double step, double period) {
    double in[4] = {v, i, step, period};
    double out[3] = {-1.0, -1.0, -1.0};
    fn(t, 1e-6, in, out);
    return {out[0], out[1], out[2]};
}

DWORD WINAPI idle_thread(LPVOID) { return 0; }

using DllEntry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

// The entry point the loader calls, found as the loader finds it.
DllEntry entry_point(HMODULE module) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const DWORD rva = nt->OptionalHeader.AddressOfEntryPoint;
    return rva == 0 ? nullptr : reinterpret_cast<DllEntry>(base + rva);
}

void notifications_do_no_work(CheckContext& ctx) {
    FreshDll dll(ctx.plugin());
    mppt::ControllerState core{};
    int k = 0;
    // Each call must give what the in-process core gives from the same
    // history: any notification that touched the state would show here.
    auto step_and_compare = [&](const std::string& after) {
        const double t = k / 3000.0;
        const mppt::ControllerInputs in{20.0 + 0.25 * k, 5.0 - 0.1 * k, 0.5, 1.0};
        const mppt::ControllerOutputs want = mppt::controller_step(core, t, in);
        const Outputs got = call(dll.simuser(), t, in.v, in.i, in.step, in.period);
        ctx.expect_bits(got.u, want.u, "u " + after);
        ctx.expect_bits(got.err, want.err, "err " + after);
        ctx.expect_bits(got.v_ref, want.v_ref, "v_ref " + after);
        ++k;
    };
    step_and_compare("after loading");
    step_and_compare("on the second call");
    for (int n = 0; n < 3; ++n) {
        HANDLE thread = CreateThread(nullptr, 0, idle_thread, nullptr, 0, nullptr);
        ctx.expect(thread != nullptr, "CreateThread failed: " + system_message(GetLastError()));
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }
    step_and_compare("after threads started and ended");

    const DllEntry entry = entry_point(dll.module());
    ctx.expect(entry != nullptr, "the DLL has no entry point");
    if (entry == nullptr) return;
    const struct {
        DWORD reason;
        const char* name;
    } reasons[] = {{DLL_THREAD_ATTACH, "DLL_THREAD_ATTACH"},
                   {DLL_THREAD_DETACH, "DLL_THREAD_DETACH"},
                   {DLL_PROCESS_ATTACH, "DLL_PROCESS_ATTACH"},
                   {DLL_PROCESS_DETACH, "DLL_PROCESS_DETACH"}};
    for (const auto& r : reasons) {
        const BOOL result = entry(reinterpret_cast<HINSTANCE>(dll.module()), r.reason, nullptr);
        ctx.expect(result == TRUE, std::string("the entry point did not report success for ") + r.name);
        step_and_compare(std::string("after ") + r.name);
    }
}

}  // namespace

const std::vector<Check>& host_checks() {
    static const std::vector<Check> checks = [] {
        std::vector<Check> all;
        for (const auto& c : mppt::testing::host_cases<WindowsHost, CheckContext>()) all.push_back({c.name, c.run});
        all.push_back({"notifications_do_no_work", notifications_do_no_work});
        return all;
    }();
    return checks;
}

}  // namespace mppt::windows

// Expected values are worked by hand from the controller's arithmetic or come
// from the in-process core and the independent reference model, compiled into
// this program from the same sources with the same floating-point flags.
#include "host_checks.hpp"

#include <cstdio>

#include "loaded_dll.hpp"
#include "control/controller_step.hpp"
#include "call_sequence.hpp"
#include "reference_model.hpp"

namespace mppt::windows {

void CheckContext::expect_bits(double got, double want, const std::string& what) {
    if (mppt::testing::same_bits(got, want)) return;
    char text[160];
    std::snprintf(text, sizeof text, ": %.17g, expected %.17g", got, want);
    failures_.push_back(what + text);
}

namespace {

struct Outputs {
    double u, err, v_ref;
};

constexpr const char* kOutputNames[3] = {"u", "err", "v_ref"};

Outputs call(simuser_fn fn, double t, double v, double i, double step, double period) {
    double in[4] = {v, i, step, period};
    double out[3] = {-1.0, -1.0, -1.0};
    fn(t, 1e-6, in, out);
    return {out[0], out[1], out[2]};
}

void expect_worked_example(CheckContext& ctx, const Outputs& o, const std::string& when) {
    ctx.expect_bits(o.u, 0.769158, "u " + when);
    ctx.expect_bits(o.err, 19.5, "err " + when);
    ctx.expect_bits(o.v_ref, 0.5, "v_ref " + when);
}

void first_call_after_load_is_the_worked_example(CheckContext& ctx) {
    FreshDll dll(ctx.dll());
    expect_worked_example(ctx, call(dll.simuser(), 0.0, 20.0, 5.0, 0.5, 1.0), "on the first call");
}

void state_carries_across_calls(CheckContext& ctx) {
    FreshDll dll(ctx.dll());
    call(dll.simuser(), 0.0, 20.0, 5.0, 0.5, 1.0);
    // Second update: dv = 1, dp = 21*5 - 100 = 5, slope 5: raise again.
    const Outputs o = call(dll.simuser(), 1.0 / 3000.0, 21.0, 5.0, 0.5, 1.0);
    ctx.expect_bits(o.v_ref, 1.0, "v_ref on the second call");
    ctx.expect_bits(o.err, 20.0, "err on the second call");
    const double integral = 0.741 + 20.0 * 0.038;
    ctx.expect_bits(o.u, integral * 0.038 + 20.0 * 0.038, "u on the second call");
}

void two_loads_of_one_file_share_one_state(CheckContext& ctx) {
    FreshDll first(ctx.dll());
    const LoadedDll second(first.path());
    ctx.expect(second.module() == first.module(), "a second LoadLibrary of one file gives another module");
    call(first.simuser(), 0.0, 20.0, 5.0, 0.5, 1.0);
    // The second handle sees the first call's state: dv = di = 0, v_ref stays 0.5.
    const Outputs o = call(second.simuser(), 1.0 / 3000.0, 20.0, 5.0, 0.5, 1.0);
    ctx.expect_bits(o.v_ref, 0.5, "v_ref through the second handle");
    ctx.expect_bits(o.u, (0.741 + 19.5 * 0.038) * 0.038 + 19.5 * 0.038, "u through the second handle");
}

void a_copy_under_another_name_has_its_own_state(CheckContext& ctx) {
    FreshDll first(ctx.dll());
    FreshDll second(ctx.dll());
    call(first.simuser(), 0.0, 20.0, 5.0, 0.5, 1.0);
    call(first.simuser(), 0.0, 30.0, 5.0, 0.5, 1.0);
    expect_worked_example(ctx, call(second.simuser(), 0.0, 20.0, 5.0, 0.5, 1.0),
                          "on the copy's first call");
}

void free_library_and_load_again_starts_from_zero(CheckContext& ctx) {
    const DllCopy file(ctx.dll());
    for (int round = 0; round < 3; ++round) {
        const std::string when = "after " + std::to_string(round) + " unloads";
        LoadedDll dll(file.path());
        expect_worked_example(ctx, call(dll.simuser(), 0.0, 20.0, 5.0, 0.5, 1.0), "first call " + when);
        // The same call again differs: the state did carry within this load.
        const Outputs again = call(dll.simuser(), 0.0, 20.0, 5.0, 0.5, 1.0);
        ctx.expect(again.u != 0.769158, "the integral did not carry within a load " + when);
        dll.unload();
        ctx.expect(GetModuleHandleW(file.path().c_str()) == nullptr,
                   "the module is still mapped after FreeLibrary " + when);
    }
}

void one_array_as_input_and_output(CheckContext& ctx) {
    FreshDll separate(ctx.dll());
    FreshDll aliased(ctx.dll());
    const double samples[][5] = {
        {0.0, 20.0, 5.0, 0.5, 1.0}, {0.0004, 20.5, 5.1, 0.5, 1.0},
        {0.0007, 20.2, 5.3, 0.5, 2.0}, {0.0011, 19.0, 4.0, -0.25, 3.0},
    };
    int k = 0;
    for (const auto& s : samples) {
        double in[4] = {s[1], s[2], s[3], s[4]};
        double out[3];
        separate(s[0], in, out);
        double both[4] = {s[1], s[2], s[3], s[4]};
        aliased(s[0], both, both);
        for (int j = 0; j < 3; ++j) {
            ctx.expect_bits(both[j], out[j], "out[" + std::to_string(j) + "] at sample " + std::to_string(k));
        }
        ++k;
    }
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
    FreshDll dll(ctx.dll());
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

void random_sequence_matches_the_in_process_core(CheckContext& ctx) {
    FreshDll dll(ctx.dll());
    mppt::ControllerState core{};
    mppt::testing::ReferenceController model;
    mppt::testing::CallSequence sequence(mppt::testing::kSequenceSeed);
    mppt::testing::OutputDigest digest;
    for (int k = 0; k < mppt::testing::kSequenceCalls; ++k) {
        mppt::testing::HostCall c = sequence.next();
        const auto expect = model.call(c.t, c.in);
        const mppt::ControllerOutputs own =
            mppt::controller_step(core, c.t, {c.in[0], c.in[1], c.in[2], c.in[3]});
        double out[3];
        dll.simuser()(c.t, 1e-6, c.in, out);
        const double from_core[3] = {own.u, own.err, own.v_ref};
        const double from_model[3] = {expect.u, expect.err, expect.v_ref};
        for (int j = 0; j < 3; ++j) {
            if (mppt::testing::same_bits(out[j], from_core[j]) &&
                mppt::testing::same_bits(out[j], from_model[j])) {
                continue;
            }
            // The first difference says it all; report it against both.
            const std::string at = std::string(kOutputNames[j]) + " at call " + std::to_string(k);
            ctx.expect_bits(out[j], from_core[j], at + ", against the in-process core");
            ctx.expect_bits(out[j], from_model[j], at + ", against the reference model");
            return;
        }
        for (double x : out) digest.add(x);
    }
    mppt::testing::print_digest(digest.value(), mppt::testing::kSequenceCalls);
}

}  // namespace

const std::vector<Check>& host_checks() {
    static const std::vector<Check> checks = {
        {"first_call_after_load_is_the_worked_example", first_call_after_load_is_the_worked_example},
        {"state_carries_across_calls", state_carries_across_calls},
        {"two_loads_of_one_file_share_one_state", two_loads_of_one_file_share_one_state},
        {"a_copy_under_another_name_has_its_own_state", a_copy_under_another_name_has_its_own_state},
        {"free_library_and_load_again_starts_from_zero", free_library_and_load_again_starts_from_zero},
        {"one_array_as_input_and_output", one_array_as_input_and_output},
        {"notifications_do_no_work", notifications_do_no_work},
        {"random_sequence_matches_the_in_process_core", random_sequence_matches_the_in_process_core},
    };
    return checks;
}

}  // namespace mppt::windows

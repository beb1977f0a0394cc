// A small Windows host of our own for the controller DLL: it loads the DLL
// the way a simulation host does and checks the behaviour that depends on the
// platform (loading, unloading, the calling convention, bit-exact results).
//   mppt_dll_host DLL
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "host_checks.hpp"
#include "loaded_dll.hpp"

namespace {

std::wstring absolute_path(const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0) {
        throw mppt::windows::DllError("'" + mppt::windows::utf8(path) + "' is not a usable path (" +
                                      mppt::windows::system_message(GetLastError()) + ")");
    }
    return std::wstring(buffer.data(), length);
}

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: mppt_dll_host DLL\n"
                 "  Loads the controller DLL as a host does and runs the host-side checks.\n"
                 "  DLL  path of mppt_controller.dll, built for this program's bitness\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && (std::wstring(argv[1]) == L"--help" || std::wstring(argv[1]) == L"-h")) {
        usage(stdout);
        return 0;
    }
    if (argc != 2) {
        usage(stderr);
        return 2;
    }
    std::wstring dll;
    try {
        dll = absolute_path(argv[1]);
        // Load once up front, so that a wrong path gives one clear message
        // rather than the same failure in every check.
        const mppt::windows::LoadedDll probe(dll);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mppt_dll_host: %s\n", e.what());
        return 2;
    }

    std::printf("checking %s\n", mppt::windows::utf8(dll).c_str());
    int passed = 0;
    int failed = 0;
    for (const mppt::windows::Check& check : mppt::windows::host_checks()) {
        mppt::windows::CheckContext ctx(dll);
        try {
            check.run(ctx);
        } catch (const std::exception& e) {
            ctx.expect(false, e.what());
        }
        const bool ok = ctx.failures().empty();
        std::printf("%s %s\n", ok ? "PASS" : "FAIL", check.name);
        for (const std::string& why : ctx.failures()) std::printf("    %s\n", why.c_str());
        std::fflush(stdout);
        (ok ? passed : failed)++;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

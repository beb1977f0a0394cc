// The plug-in loader and the platform layer of the Windows build, with the
// plug-ins a Windows user may hand the bench: our DLL, one whose dependency
// sits beside it, one in a folder whose name has spaces and non-ASCII
// letters, and the files it must refuse by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <windows.h>

#include "host/plugin_file_check.hpp"
#include "host/plugin_library.hpp"
#include "platform/file_identity.hpp"
#include "platform/file_replace.hpp"
#include "platform/private_directory.hpp"
#include "platform/sha256.hpp"

namespace fs = std::filesystem;
using mppt::host::PluginError;
using mppt::host::PluginLibrary;

namespace {

// The build's paths are the build machine's; under Wine its root is drive Z:.
fs::path build_path(const char* path) {
    const std::string p = path;
    return fs::path(p.starts_with("/") ? "Z:" + p : p).make_preferred();
}

fs::path scratch(const std::string& name) {
    const fs::path dir = build_path(MPPT_TEST_DIR) / "scratch" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string refusal_of(const fs::path& plugin) {
    try {
        mppt::host::check_plugin_file(plugin);
        PluginLibrary library(plugin);
    } catch (const PluginError& e) {
        return e.what();
    }
    return "(accepted)";
}

}  // namespace

TEST(WindowsLoader, LoadsOurDllAndCallsSimuser) {
    const fs::path dll = build_path(MPPT_CONTROLLER_DLL);
    mppt::host::check_plugin_file(dll);
    PluginLibrary library(dll);
    ASSERT_NE(library.simuser(), nullptr);
    double in[4] = {30.0, 2.0, 0.5, 1.0};
    double out[3] = {NAN, NAN, NAN};
    library.simuser()(0.0, 1e-5, in, out);
    // The error output is the measured voltage less the reference, whatever the reference.
    EXPECT_TRUE(std::isfinite(out[2]));
    EXPECT_EQ(out[1], 30.0 - out[2]);
}

TEST(WindowsLoader, RefusesWhatIsNotA64BitPluginDllByName) {
    const fs::path dir = scratch("refusals");
    write_file(dir / "notes.dll", "these are notes, not a library\n");
    write_file(dir / "linux.dll", std::string("\x7f"
                                              "ELF\x02\x01\x01",
                                              7) +
                                      std::string(64, '\0'));
    const struct {
        fs::path plugin;
        const char* expected;
    } cases[] = {
        {build_path(MPPT_32BIT_DLL), "is a 32-bit DLL; this bench runs 64-bit plug-ins"},
        {dir / "notes.dll", "is not a DLL"},
        {dir / "linux.dll", "is a Linux shared library (.so)"},
        {build_path(MPPT_HOST_EXE), "is a Windows program (.exe), not a DLL"},
        {build_path(MPPT_NO_SIMUSER_DLL), "does not export 'simuser' (it exports simulate)"},
        {build_path(MPPT_CAPITALISED_DLL), "does not export 'simuser' but 'SimUser': the name is case-sensitive"},
        {build_path(MPPT_CXX_NAME_DLL), "does not export 'simuser' but the C++ name '_Z7simuserddPdS_'"},
        {dir / "missing.dll", "does not exist"},
        {dir, "is a folder"},
    };
    for (const auto& c : cases) {
        const std::string why = refusal_of(c.plugin);
        EXPECT_NE(why.find(c.expected), std::string::npos) << c.plugin.string() << ": " << why;
        EXPECT_NE(why.find("plug-in '"), std::string::npos) << "the message names the file: " << why;
    }
}

// These run before the plug-in with its helper is loaded: the loader reuses a
// DLL of the same name that the process has loaded already.
TEST(WindowsLoader, NamesADependencyMissingBesideThePlugin) {
    const fs::path lonely = scratch("lonely") / "mppt_origin_plugin.dll";
    fs::copy_file(build_path(MPPT_ORIGIN_DLL), lonely);
    const std::string why = refusal_of(lonely);
    EXPECT_NE(why.find("a DLL it needs is missing: origin_helper.dll (imported by mppt_origin_plugin.dll); put it "
                       "beside the plug-in"),
              std::string::npos)
        << why;
}

TEST(WindowsLoader, DoesNotLookForDependenciesBesideTheBench) {
    // The helper beside this program (the application's folder, which the
    // system's default search includes) is not the plug-in's: a host in
    // another folder would not find it.
    wchar_t program[MAX_PATH + 1] = {};
    ASSERT_NE(GetModuleFileNameW(nullptr, program, MAX_PATH + 1), 0u);
    const fs::path beside_bench = fs::path(program).parent_path() / "origin_helper.dll";
    fs::copy_file(build_path(MPPT_ORIGIN_DLL).parent_path() / "origin_helper.dll", beside_bench,
                  fs::copy_options::overwrite_existing);
    const fs::path lonely = scratch("lonely_beside_bench") / "mppt_origin_plugin.dll";
    fs::copy_file(build_path(MPPT_ORIGIN_DLL), lonely);
    const std::string why = refusal_of(lonely);
    fs::remove(beside_bench);
    EXPECT_NE(why.find("missing: origin_helper.dll"), std::string::npos) << why;
    EXPECT_NE(why.find("never in the current folder, on the PATH or beside the bench"), std::string::npos) << why;
}

TEST(WindowsLoader, NamesTheCompilersRuntimeDllsAndTheDllsTheyNeed) {
    const fs::path dir = scratch("runtime");
    const fs::path plugin = dir / "mppt_runtime_plugin.dll";
    fs::copy_file(build_path(MPPT_RUNTIME_DLL), plugin);
    std::vector<fs::path> runtime;
    const std::string listed = MPPT_RUNTIME_DLLS;
    for (std::size_t at = 0; at <= listed.size();) {
        const std::size_t end = std::min(listed.find('|', at), listed.size());
        runtime.push_back(build_path(listed.substr(at, end - at).c_str()));
        at = end + 1;
    }
    ASSERT_EQ(runtime.size(), 3u);  // libstdc++-6.dll, libgcc_s_seh-1.dll, libwinpthread-1.dll

    // Alone: the two the plug-in imports, and what to do about them.
    std::string why = refusal_of(plugin);
    EXPECT_NE(why.find("libstdc++-6.dll (imported by mppt_runtime_plugin.dll)"), std::string::npos) << why;
    EXPECT_NE(why.find("libgcc_s_seh-1.dll (imported by mppt_runtime_plugin.dll)"), std::string::npos) << why;
    EXPECT_NE(why.find("the MinGW compiler's runtime: link the plug-in with -static-libgcc -static-libstdc++"),
              std::string::npos)
        << why;
    // libstdc++-6.dll beside it: what it needs in turn, and no longer itself.
    fs::copy_file(runtime[0], dir / "libstdc++-6.dll");
    why = refusal_of(plugin);
    EXPECT_NE(why.find("libwinpthread-1.dll (imported by libstdc++-6.dll)"), std::string::npos) << why;
    EXPECT_EQ(why.find("libstdc++-6.dll (imported"), std::string::npos) << why;
    // All of them beside it: it loads and runs.
    fs::copy_file(runtime[1], dir / "libgcc_s_seh-1.dll");
    fs::copy_file(runtime[2], dir / "libwinpthread-1.dll");
    PluginLibrary library(plugin);
    double in[4] = {};
    double out[3] = {};
    library.simuser()(0.0, 1e-5, in, out);
    EXPECT_EQ(out[0], 0.6);  // its exception caught through the runtime's DLLs
}

TEST(WindowsLoader, FindsADependencyBesideThePlugin) {
    // Loaded from another current folder: the dependency is found beside the DLL.
    fs::current_path(scratch("elsewhere"));
    PluginLibrary library(build_path(MPPT_ORIGIN_DLL));
    double in[4] = {};
    double out[3] = {};
    library.simuser()(0.0, 1e-5, in, out);
    EXPECT_EQ(out[0], 0.4);  // the helper DLL's answer
}

TEST(WindowsLoader, LoadsFromAPathWithSpacesAndNonAsciiLetters) {
    const fs::path dir = scratch("unicode") / fs::path(u8"Plug-ins für Tests \u00e9\u65e5\u672c");
    fs::create_directories(dir);
    const fs::path dll = dir / fs::path(u8"mein Regler \u00f6.dll");
    fs::copy_file(build_path(MPPT_CONTROLLER_DLL), dll);
    mppt::host::check_plugin_file(dll);
    PluginLibrary library(dll);
    EXPECT_NE(library.simuser(), nullptr);
}

TEST(WindowsPlatform, FileIdentityIsTheVolumeAndFileIndex) {
    const fs::path dir = scratch("identity");
    write_file(dir / "results.csv", "a\n");
    write_file(dir / "other.csv", "a\n");
    const auto id = mppt::platform::identify_file(dir / "results.csv");
    ASSERT_TRUE(id.has_value());
    // Another spelling of the same file: other case, a detour through "..".
    EXPECT_EQ(mppt::platform::identify_file(dir / "RESULTS.CSV"), id);
    EXPECT_EQ(mppt::platform::identify_file(dir / ".." / "identity" / "results.csv"), id);
    EXPECT_NE(mppt::platform::identify_file(dir / "other.csv"), id);
    EXPECT_FALSE(mppt::platform::identify_file(dir / "missing.csv").has_value());
}

TEST(WindowsPlatform, ReplacesAnExistingFileInOneStep) {
    const fs::path dir = scratch("replace");
    write_file(dir / "results.csv", "old rows\n");
    write_file(dir / ".mppt_output_1", "new rows\n");
    EXPECT_FALSE(mppt::platform::replace_file(dir / ".mppt_output_1", dir / "results.csv"));
    EXPECT_EQ(read_file(dir / "results.csv"), "new rows\n");
    EXPECT_FALSE(fs::exists(dir / ".mppt_output_1"));
    // A new file, too.
    write_file(dir / ".mppt_output_2", "first\n");
    EXPECT_FALSE(mppt::platform::replace_file(dir / ".mppt_output_2", dir / "new.csv"));
    EXPECT_EQ(read_file(dir / "new.csv"), "first\n");
}

TEST(WindowsPlatform, Sha256FromTheSystemsCryptography) {
    // The standard's own examples (FIPS 180-2): "abc" and the empty message.
    const auto hex = [](const std::string& bytes) {
        mppt::platform::Sha256 hash;
        hash.update(bytes.data(), bytes.size());
        std::string out;
        for (unsigned char b : hash.finish()) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
        return out;
    };
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(WindowsPlatform, PrivateDirectoriesAreNewEachTime) {
    const fs::path base = scratch("private");
    const fs::path a = mppt::platform::make_private_directory(base, "mppt_bench_");
    const fs::path b = mppt::platform::make_private_directory(base, "mppt_bench_");
    EXPECT_NE(a, b);
    EXPECT_TRUE(fs::is_directory(a));
    EXPECT_TRUE(a.filename().string().starts_with("mppt_bench_"));
    EXPECT_THROW(mppt::platform::make_private_directory(base / "missing", "x"), std::system_error);
}

// The plug-in file checks of the Windows build: a plug-in there is a 64-bit
// Windows DLL (PE32+ image for x64). Only the headers are read; no code of
// the file runs. Whether it exports simuser the loader says (plugin_library.cpp).
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>
#include <fstream>
#include <string>
#include <system_error>

#include "host/pe_tables.hpp"
#include "host/plugin_file_check.hpp"
#include "host/plugin_library.hpp"
#include "host/simuser_hint.hpp"
#include "paths/path_text.hpp"
#include "platform/library.hpp"

namespace mppt::host {

namespace {

constexpr unsigned kMachineI386 = 0x014c;
constexpr unsigned kMachineAmd64 = 0x8664;
constexpr unsigned kMachineArm64 = 0xaa64;
constexpr unsigned kImageFileDll = 0x2000;    // IMAGE_FILE_DLL in the file header's characteristics
constexpr std::size_t kDosHeaderSize = 64;    // to e_lfanew and past it
constexpr std::size_t kNewHeaderOffset = 60;  // e_lfanew
constexpr std::size_t kFileHeaderSize = 24;   // "PE\0\0" and IMAGE_FILE_HEADER

[[noreturn]] void refuse(const std::filesystem::path& plugin, const std::string& what) {
    throw PluginError("plug-in '" + paths::text_of_path(plugin) + "' " + what);
}

unsigned half_at(const unsigned char* bytes) { return unsigned(bytes[0]) | unsigned(bytes[1]) << 8; }

std::uint32_t word_at(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

}  // namespace

const char* machine_name(unsigned machine) {
    switch (machine) {
        case kMachineAmd64:
            return "x64";
        case kMachineI386:
            return "x86 (32-bit)";
        case kMachineArm64:
            return "ARM64";
        default:
            return "other";
    }
}

void check_plugin_file(const std::filesystem::path& plugin) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(plugin, ec);
    if (!std::filesystem::exists(status)) refuse(plugin, "does not exist; give the path of a built plug-in DLL");
    if (std::filesystem::is_directory(status)) refuse(plugin, "is a folder; give the path of the DLL file itself");
    if (!std::filesystem::is_regular_file(status)) refuse(plugin, "is not a regular file; give the path of the DLL");
    std::ifstream in(plugin, std::ios::binary);
    if (!in) refuse(plugin, "cannot be read; check that it exists and that no program holds it locked");
    unsigned char dos[kDosHeaderSize] = {};
    in.read(reinterpret_cast<char*>(dos), sizeof dos);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got >= 4 && dos[0] == 0x7f && dos[1] == 'E' && dos[2] == 'L' && dos[3] == 'F') {
        refuse(plugin,
               "is a Linux shared library (.so); this bench runs 64-bit Windows DLLs: build the plug-in as a DLL");
    }
    if (got < sizeof dos || dos[0] != 'M' || dos[1] != 'Z') {
        refuse(plugin, "is not a DLL (it does not start with a Windows executable header); give the built .dll file");
    }
    const std::uint32_t new_header = word_at(dos + kNewHeaderOffset);
    unsigned char header[kFileHeaderSize] = {};
    in.seekg(new_header);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (static_cast<std::size_t>(in.gcount()) < sizeof header || header[0] != 'P' || header[1] != 'E' ||
        header[2] != 0 || header[3] != 0) {
        refuse(plugin, "is not a DLL (an MS-DOS program or a damaged file: no PE header); give the built .dll file");
    }
    const unsigned machine = half_at(header + 4);
    const unsigned characteristics = half_at(header + 22);
    if (machine == kMachineI386) refuse(plugin, "is a 32-bit DLL; this bench runs 64-bit plug-ins: build it for x64");
    if (machine != kMachineAmd64) {
        const std::string what = machine_name(machine);
        refuse(plugin, "is built for " + (what == "other" ? "machine " + std::to_string(machine) : what) +
                           "; this bench runs 64-bit x64 plug-ins: build it for x64");
    }
    if ((characteristics & kImageFileDll) == 0) {
        refuse(plugin, "is a Windows program (.exe), not a DLL; link the plug-in with -shared (a DLL)");
    }
}

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The DLLs a plug-in needs that the loader will not find, read from the
// import tables (no code runs): each one the plug-in or a DLL beside it
// imports, looked for where the loader looks (platform/library.cpp): beside
// the plug-in, then in the system folder. DLLs found beside the plug-in are
// followed for their own imports; the system's are the system's business.
struct DependencyWalk {
    std::filesystem::path plugin_folder;
    std::filesystem::path system_folder;
    std::set<std::string> seen;           // lower case: Windows names ignore case
    std::vector<std::string> missing;     // "helper.dll (imported by my.dll)"
    std::vector<std::string> wrong_kind;  // "helper.dll is a 32-bit DLL"
    std::vector<std::string> runtime;     // the missing ones that are MinGW's runtime

    void follow(const std::filesystem::path& image) {
        const std::optional<PeTables> tables = read_pe_tables(image);
        if (!tables) return;
        for (const std::string& name : tables->imports) {
            const std::string key = lower(name);
            if (!seen.insert(key).second) continue;
            // API sets (api-ms-win-*.dll) are names the system resolves itself.
            if (key.starts_with("api-ms-") || key.starts_with("ext-ms-")) continue;
            std::error_code ec;
            const std::filesystem::path beside = plugin_folder / paths::path_of_text(name);
            if (std::filesystem::is_regular_file(beside, ec)) {
                const std::optional<PeTables> dependency = read_pe_tables(beside);
                if (!dependency || dependency->machine != kMachineAmd64 || !dependency->is_dll) {
                    wrong_kind.push_back(name + " beside the plug-in is " +
                                         (!dependency             ? std::string("not a DLL")
                                          : !dependency->is_dll   ? std::string("a program, not a DLL")
                                                                  : "built for " + std::string(machine_name(
                                                                                       dependency->machine))));
                    continue;
                }
                follow(beside);
                continue;
            }
            if (!system_folder.empty() && std::filesystem::exists(system_folder / paths::path_of_text(name), ec)) {
                continue;
            }
            missing.push_back(name + " (imported by " + paths::text_of_path(image.filename()) + ")");
            if (key == "libstdc++-6.dll" || key.starts_with("libgcc_s_") || key == "libwinpthread-1.dll") {
                runtime.push_back(name);
            }
        }
    }
};

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k) {
        text += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
    }
    return text;
}

}  // namespace

std::string explain_load_failure(const std::filesystem::path& plugin, const std::string& loader_message) {
    const std::string name = "plug-in '" + paths::text_of_path(plugin) + "'";
    // ERROR_MOD_NOT_FOUND or ERROR_BAD_EXE_FORMAT for a plug-in that passed
    // the file check: a DLL it imports is missing or of the wrong kind.
    const bool dependency_failed = loader_message.find("(error 126)") != std::string::npos ||
                                   loader_message.find("(error 193)") != std::string::npos;
    std::error_code ec;
    if (dependency_failed && std::filesystem::exists(plugin, ec)) {
        DependencyWalk walk;
        walk.plugin_folder = std::filesystem::absolute(plugin, ec).parent_path();
        walk.system_folder = platform::system_library_folder();
        walk.follow(plugin);
        const std::string where = " The bench looks for the DLLs a plug-in imports, and for theirs, beside the "
                                  "plug-in (in '" + paths::text_of_path(walk.plugin_folder) +
                                  "'), then in the system folder: never in the current folder, on the PATH or "
                                  "beside the bench, where a host would not find them either.";
        std::string text;
        if (!walk.missing.empty()) {
            text = name + " cannot be loaded: " + (walk.missing.size() == 1 ? "a DLL it needs is" : "DLLs it needs are") +
                   " missing: " + joined(walk.missing) + "; put " + (walk.missing.size() == 1 ? "it" : "them") +
                   " beside the plug-in." + where;
            if (!walk.runtime.empty()) {
                text += ' ';
                text += joined(walk.runtime);
                text += walk.runtime.size() == 1 ? " is" : " are";
                text += " the MinGW compiler's runtime: link the plug-in with -static-libgcc -static-libstdc++ "
                        "(or -static), or copy them from the compiler's bin folder.";
            }
        }
        if (!walk.wrong_kind.empty()) {
            text += (text.empty() ? name + " cannot be loaded: " : " Also: ") + joined(walk.wrong_kind) +
                    "; a 64-bit plug-in needs 64-bit x64 DLLs beside it." + (text.empty() ? where : "");
        }
        if (!text.empty()) return text;
        return name + " cannot be loaded: a DLL it needs was not found (" + loader_message + ")." + where +
               " Its own imports are all there, so one of the system's DLLs lacks something it needs.";
    }
    return "cannot load " + name + ": " + loader_message + "; give a 64-bit Windows DLL that exports simuser";
}

std::string explain_missing_simuser(const std::filesystem::path& plugin) {
    const std::optional<PeTables> tables = read_pe_tables(plugin);
    return "plug-in '" + paths::text_of_path(plugin) + "' " +
           no_simuser_reason(tables ? tables->exports : std::vector<std::string>{});
}

}  // namespace mppt::host

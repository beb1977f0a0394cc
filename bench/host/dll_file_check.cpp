// The plug-in file checks of the Windows build: a plug-in there is a 64-bit
// Windows DLL (PE32+ image for x64). Only the headers are read; no code of
// the file runs. Whether it exports simuser the loader says (plugin_library.cpp).
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

#include "host/plugin_file_check.hpp"
#include "host/plugin_library.hpp"
#include "paths/path_text.hpp"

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

std::string explain_load_failure(const std::filesystem::path& plugin, const std::string& loader_message) {
    // ERROR_MOD_NOT_FOUND for a file that exists: a DLL it imports is missing.
    if (loader_message.find("(error 126)") != std::string::npos && std::filesystem::exists(plugin)) {
        return "plug-in '" + paths::text_of_path(plugin) + "' cannot be loaded: a DLL it needs was not found (" +
               loader_message +
               "). The bench looks for the DLLs a plug-in imports in the plug-in's own folder, then in the "
               "system's folders: put them beside the plug-in. The plug-in itself is fine";
    }
    return "cannot load plug-in '" + paths::text_of_path(plugin) + "': " + loader_message +
           "; give a 64-bit Windows DLL that exports simuser";
}

}  // namespace mppt::host

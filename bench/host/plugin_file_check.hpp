#pragma once

#include <filesystem>
#include <string>

namespace mppt::host {

// Reads a plug-in's file without loading it (no code of it runs) and throws
// PluginError saying what is wrong when it cannot be this bench's plug-in:
// not a regular file, not an ELF shared library (a text file, a Windows DLL,
// an object file, an executable), built for another architecture or word
// size, no exported `simuser`, or a `simuser` that is data, not a function.
// A library without section headers is let through: the loader decides.
// The Windows build reads PE headers instead (dll_file_check.cpp): a 64-bit
// x64 DLL passes; a 32-bit DLL, another machine's DLL, a program, a Linux
// library and any other file are refused by name.
void check_plugin_file(const std::filesystem::path& plugin);

// The loader's refusal of `plugin` (dlerror's text; on Windows the system's
// error text, and a missing dependency sent to the plug-in's folder) in
// words that send the user the right way. When a library it needs is missing ("libdep.so: cannot
// open shared object file"), says which, and where the loader looked: the
// plug-in's RPATH or RUNPATH with $ORIGIN expanded as the loader does (the
// folder of the path the plug-in was opened by, a symbolic link not followed),
// LD_LIBRARY_PATH and the system's folders. Otherwise the loader's text.
std::string explain_load_failure(const std::filesystem::path& plugin, const std::string& loader_message);

// The loader's refusal of a plug-in without `simuser`, with what it exports
// instead (simuser_hint.hpp): read from the file, which is loaded already.
std::string explain_missing_simuser(const std::filesystem::path& plugin);

// "x86-64", "aarch64", ... for an ELF e_machine value, "x64", "x86 (32-bit)",
// ... for a Windows DLL's machine in the Windows build ("other" when unknown).
const char* machine_name(unsigned e_machine);

}  // namespace mppt::host

#pragma once

#include <filesystem>

namespace mppt::host {

// Reads a plug-in's file without loading it (no code of it runs) and throws
// PluginError saying what is wrong when it cannot be this bench's plug-in:
// not a regular file, not an ELF shared library (a text file, a Windows DLL,
// an object file, an executable), built for another architecture or word
// size, no exported `simuser`, or a `simuser` that is data, not a function.
// A library without section headers is let through: the loader decides.
void check_plugin_file(const std::filesystem::path& plugin);

// "x86-64", "aarch64", ... for an ELF e_machine value ("machine 1234" when unknown).
const char* machine_name(unsigned e_machine);

}  // namespace mppt::host

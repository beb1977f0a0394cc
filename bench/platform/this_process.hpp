#pragma once

#include <filesystem>
#include <string>

namespace mppt::platform {

// This process's id, as the system's tools show it.
long process_id() noexcept;

// The program file this process runs; empty when the system does not say.
std::filesystem::path program_path();

// An installed bench (the Windows zip) keeps its plug-in and data beside its
// program: the file at `relative` to the program's folder when it exists,
// else empty (a build tree: the caller's own path holds).
std::filesystem::path installed_file(const std::filesystem::path& relative);

// Where a process that is not the bench's program (the Python package's
// interpreter) keeps the installed files: installed_file() then looks there
// instead of beside the program. Set once, before the first run.
void set_installed_folder(const std::filesystem::path& folder);

// This machine's name on the network (UTF-8); empty when the system gives none.
std::string host_name();

}  // namespace mppt::platform

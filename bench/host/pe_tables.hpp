#pragma once

// The tables of a Windows executable image (a DLL or a program) that say
// what it needs and what it offers, read from the file without loading it:
// no code of it runs. The layout is the PE/COFF format's: the file header,
// the optional header's data directories, the section table that maps
// their addresses (RVAs) to file offsets.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mppt::host {

struct PeTables {
    unsigned machine = 0;              // the file header's Machine (0x8664 for x64)
    bool is_dll = false;               // IMAGE_FILE_DLL
    std::vector<std::string> imports;  // the DLLs loaded with it, as the import table names them
    std::vector<std::string> exports;  // the names it exports
};

// Nullopt when `file` cannot be read or is not a PE image. Tables that point
// outside the file are read as far as they lie inside it.
std::optional<PeTables> read_pe_tables(const std::filesystem::path& file);

}  // namespace mppt::host

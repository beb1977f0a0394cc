#pragma once

// A netlist's include lines (.include FILE, .inc FILE, .lib FILE SECTION),
// read the way ngspice reads them: a relative FILE is looked for beside the
// including file, then in the working folder; "~/" is the home folder; the
// name may be quoted. A .lib line with a single word that names no file is a
// section's start inside a library file, not an include.

#include <filesystem>
#include <optional>
#include <string>

namespace mppt::inputs {

struct IncludeLine {
    std::string directive;  // ".include", ".lib", ... as written
    std::string name;       // the file as written, quotes removed
    std::string rest;       // what follows the file name (a .lib's section)
    std::filesystem::path file;  // where it is found; empty when it is nowhere
};

// The include on `line` of a file in folder `folder`, or nothing when the
// line is not one.
std::optional<IncludeLine> include_on(const std::string& line, const std::filesystem::path& folder);

// Whether `line` is an instance of the bench's array (X... mppt_array).
bool instantiates_the_array(const std::string& line);

// Whether `line` starts or ends a block of ngspice commands (.control,
// .endc): commands run programs (shell), write files and change the
// circuit, so the bench runs none from a netlist.
bool starts_control_block(const std::string& line);

// The line that includes `copy` in place of `include`'s file, as ngspice reads it.
std::string include_line(const IncludeLine& include, const std::filesystem::path& copy);

}  // namespace mppt::inputs

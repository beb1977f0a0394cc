#pragma once

// The files a command's runs read while they run, the plug-in and a netlist
// with the files it includes, are copied once when the command starts into a
// snapshot; every run loads the snapshot and every SHA-256 the bench records
// is the snapshot's. One hash is then one set of bytes, whatever happens to
// the user's files while the runs go on (a plug-in rebuilt, a netlist
// edited). Weather files and module libraries need no snapshot: they are read
// once, before any run, and their contents reach each run as data.
//
// A plug-in's copy lies beside it under a hidden name (.NAME.snapshot-...),
// so that libraries found through its RUNPATH $ORIGIN load as they would
// from the file itself; where its folder cannot be written, in a private
// folder (mode 0700) of the system's temporary folder. A netlist and its
// includes are copied into a private folder, each include line pointing at
// the copy of its file (netlist_includes.hpp). The copies are removed when
// the process that took them ends, or when a stop signal ends it.

#include <filesystem>
#include <string>
#include <vector>

namespace mppt::inputs {

// Copies `plugin` (once per path and process) and returns the copy's path.
// Throws std::invalid_argument naming the file when it cannot be read.
std::filesystem::path snapshot_plugin(const std::filesystem::path& plugin);

// Copies `netlist` and every file it includes (once per path and process)
// and returns the copy's path. Throws std::invalid_argument naming the file
// and line of an include that cannot be read or holds a .control block.
std::filesystem::path snapshot_netlist(const std::filesystem::path& netlist);

// What a run loads for `original`: its snapshot, or `original` itself when
// none was taken.
std::filesystem::path loaded_path(const std::filesystem::path& original);

// A snapshot's copy and the file it copies.
struct CopiedFile {
    std::filesystem::path original;
    std::filesystem::path copy;
};

// The copies of the files `netlist` includes (its snapshot taken), in the
// order they were first met.
std::vector<CopiedFile> included_files(const std::filesystem::path& netlist);

// `text` with every snapshot's path in it replaced by the path of the file it
// copies: messages name the user's files.
std::string with_original_names(std::string text);

}  // namespace mppt::inputs

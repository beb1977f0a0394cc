/*
 * Checks the plug-in file in this process, then loads the plug-in once in a single child within
 * the time limit and turns that child's end into a host::PluginError. A refused end carries the
 * message of what the loading threw, a failed end says how the child died; a finished or
 * interrupted probe returns normally.
 */
#include "runner/plugin_probe.hpp"

#include "host/plugin_file_check.hpp"
#include "host/plugin_library.hpp"
#include "paths/path_text.hpp"
#include "runner/child_runs.hpp"

namespace mppt::runner {

namespace {

// In the child: loading the plug-in is all (its path as UTF-8).
const bool probe_registered = [] {
    // Building the library is the whole test: anything it throws becomes a refused end with its
    // message.
    register_child_body("probe-plugin", [](std::string_view data, ChildChannel&) {
        host::PluginLibrary library(paths::path_of_text(data));
    });
    return true;
}();

}  // namespace

void probe_plugin(const std::filesystem::path& plugin, double timeout_s) {
    host::check_plugin_file(plugin);
    RunEnd end;
    ChildEvents events;
    events.end = [&end](std::size_t, const RunEnd& e) { end = e; };
    const std::string path = paths::text_of_path(plugin);
    // One run, one child at a time, the given time limit; the data is the plug-in's path as UTF-8
    // text.
    run_in_children(1, {"probe-plugin", [&](std::size_t) { return path; }}, {1, timeout_s}, events);
    if (end.kind == RunEnd::Kind::refused) throw host::PluginError(end.reason);
    if (end.kind == RunEnd::Kind::failed) {
        throw host::PluginError("plug-in '" + paths::text_of_path(plugin) + "' cannot be loaded: loading it " +
                                end.reason);
    }
}

}  // namespace mppt::runner

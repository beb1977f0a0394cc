#include "runner/plugin_probe.hpp"

#include "host/plugin_file_check.hpp"
#include "host/plugin_library.hpp"
#include "runner/child_runs.hpp"

namespace mppt::runner {

void probe_plugin(const std::filesystem::path& plugin, double timeout_s) {
    host::check_plugin_file(plugin);
    RunEnd end;
    ChildEvents events;
    events.end = [&end](std::size_t, const RunEnd& e) { end = e; };
    run_in_children(
        1, [&](std::size_t, ChildChannel&) { host::PluginLibrary library(plugin); }, {1, timeout_s}, events);
    if (end.kind == RunEnd::Kind::refused) throw host::PluginError(end.reason);
    if (end.kind == RunEnd::Kind::failed) {
        throw host::PluginError("plug-in '" + plugin.string() + "' cannot be loaded: loading it " + end.reason);
    }
}

}  // namespace mppt::runner

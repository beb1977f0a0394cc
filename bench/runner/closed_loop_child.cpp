#include "runner/closed_loop_child.hpp"

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "inputs/input_snapshot.hpp"
#include "runner/run_wire.hpp"

namespace mppt::runner {

namespace {

std::map<std::string, ChildWorkMaker>& child_works() {
    static std::map<std::string, ChildWorkMaker> works;
    return works;
}

// In the child: the run, then its work's last step.
const bool closed_loop_registered = [] {
    register_child_body(kClosedLoopBody, [](std::string_view data, ChildChannel& channel) {
        const std::vector<std::string> parts = unpack(data, 4);
        const bench::RunSettings settings = decode_settings(parts[0]);
        ChildWork extra;
        if (!parts[2].empty()) {
            const auto found = child_works().find(parts[2]);
            if (found == child_works().end()) throw std::logic_error("no child work '" + parts[2] + "' is registered");
            extra = found->second(parts[3]);
        }
        const bench::RunResult result = bench::run_closed_loop(
            settings, parts[1] == "1" ? channel.progress() : bench::ProgressFn{}, extra.on_step, extra.on_trace);
        channel.send_result(result);
        if (extra.after) extra.after(channel);
    });
    return true;
}();

}  // namespace

void register_child_work(const std::string& kind, ChildWorkMaker make) { child_works()[kind] = std::move(make); }

// Its settings, whether it reports progress, its work's kind and the work's data.
std::string closed_loop_data(const bench::RunSettings& settings, bool progress, const ChildWorkRequest& work,
                             std::size_t k) {
    // The child loads the files as they were when the command started.
    bench::RunSettings loaded = settings;
    loaded.plugin = inputs::loaded_path(settings.plugin);
    loaded.netlist.file = inputs::loaded_path(settings.netlist.file);
    return pack({encode_settings(loaded), progress ? "1" : "0", work.kind, work.data ? work.data(k) : std::string()});
}

}  // namespace mppt::runner

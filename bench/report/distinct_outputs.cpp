#include "report/distinct_outputs.hpp"

#include <optional>

#include "inputs/input_snapshot.hpp"
#include "paths/path_text.hpp"
#include "platform/file_identity.hpp"
#include "report/output_file.hpp"

namespace mppt::report {

namespace fs = std::filesystem;

namespace {

struct Identity {
    std::optional<platform::FileIdentity> file;  // of a file that exists
    fs::path resolved;                           // for a file still to be made
};

std::optional<Identity> identity_of(const fs::path& path) {
    Identity id;
    id.file = path == "-" ? platform::identify_standard_output() : platform::identify_file(path);
    if (id.file) return id;
    if (path == "-") return std::nullopt;  // no standard output at all
    std::error_code ec;
    id.resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) id.resolved = fs::absolute(path).lexically_normal();
    return id;
}

bool same(const Identity& a, const Identity& b) {
    if (a.file.has_value() != b.file.has_value()) return false;
    if (a.file) return *a.file == *b.file;
    return platform::same_file_name(a.resolved, b.resolved);
}

}  // namespace

std::vector<NamedPath> netlist_inputs(const bench::RunSettings& settings) {
    std::vector<NamedPath> inputs;
    if (settings.stage_model != plant::StageModel::netlist) return inputs;
    inputs.push_back({"the netlist (--netlist)", settings.netlist.file});
    for (const inputs::CopiedFile& f : inputs::included_files(settings.netlist.file)) {
        inputs.push_back({"a file the netlist includes", f.original});
    }
    return inputs;
}

void check_distinct_outputs(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs) {
    struct Seen {
        const NamedPath* named;
        std::optional<Identity> id;
        bool output;
    };
    std::vector<Seen> seen;
    for (const NamedPath& in : inputs) seen.push_back({&in, identity_of(in.path), false});
    for (const NamedPath& out : outputs) {
        const std::optional<Identity> id = identity_of(out.path);
        for (const Seen& earlier : seen) {
            if (!id || !earlier.id || !same(*id, *earlier.id)) continue;
            const NamedPath& other = *earlier.named;
            std::string message = out.what;
            message +=
                out.path == "-" ? std::string(": - (standard output)") : ": '" + paths::text_of_path(out.path) + "'";
            message += " is the same file as " + other.what;
            if (other.path != out.path) message += " ('" + paths::text_of_path(other.path) + "')";
            message += earlier.output ? "; give each output its own file"
                                      : "; give another name, or the input would be overwritten";
            throw OutputError(message);
        }
        seen.push_back({&out, id, true});
    }
}

void claim_outputs(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs) {
    check_distinct_outputs(inputs, outputs);
    bool to_stdout = false;
    for (const NamedPath& out : outputs) {
        claim_output(out.path, out.what);
        to_stdout = to_stdout || out.path == "-";
    }
    if (to_stdout) reserve_standard_output_for_data();
}

}  // namespace mppt::report

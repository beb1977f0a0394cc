/*
 * Writes the sweep's results CSV as runs finish, and reads such a file back to resume a sweep,
 * merge files or sort one. results_header and results_row build the lines; a ResultsFile either
 * creates the file (or opens a stream) and writes the header, or, when resuming, checks the
 * existing file through resumable_runs and read_results, cuts off a half-written last line and
 * appends after it. read_results parses each row with split and outcome_from, and refuses a header
 * or row that does not match what these writers produce. sort_results_file reads a finished file
 * again and rewrites its rows in grid order through write_results_lines.
 */
#include "sweep/results_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>
#include <stdexcept>
#include <system_error>

#include "paths/path_text.hpp"
#include "platform/output_target.hpp"
#include "report/quoted_text.hpp"
#include "checks/valid_range.hpp"
#include "sweep/settings_difference.hpp"
#include "sweep/vary_keys.hpp"

namespace mppt::sweep {

namespace {

// The fixed columns in the order results_row writes them; outcome_from reads fields by these
// indexes, and the other keys' columns go between index 2 and index 3.
constexpr const char* kColumns[] = {"host_step_s",
                                    "step_v",
                                    "period_ticks",
                                    "status",
                                    "eta_pct",
                                    "eta_ss_pct",
                                    "worst_window_eta_pct",
                                    "windows_without_mpp",
                                    "t_99_first_window_ms",
                                    "energy_j",
                                    "mpp_energy_j",
                                    "steady_energy_j",
                                    "steady_mpp_energy_j",
                                    "host_steps",
                                    "plugin_calls",
                                    "t_reached_s",
                                    "wall_s",
                                    "plugin_sha256",
                                    "scenario",
                                    "settings",
                                    "sweep_grid",
                                    "note"};
constexpr std::size_t kColumnCount = std::size(kColumns);
// The other keys' columns (--vary) come between the grid's three and this one.
constexpr std::size_t kFirstFigure = 3;
// Ties this table to the `column` constants in the header, so a column added or moved in one place
// but not the other fails to compile.
static_assert(kColumnCount == column::count && std::string_view(kColumns[column::wall_s]) == "wall_s" &&
              std::string_view(kColumns[column::grid]) == "sweep_grid" &&
              std::string_view(kColumns[column::note]) == "note");

// Numbers as the shortest text that reads back to the same double; empty
// for NaN (a figure that does not exist, such as eta without any energy).
// A negative zero is written 0 (x + 0.0): a figure of nothing reads 0, not -0.
std::string number(double x) { return std::isfinite(x) ? fmt::format("{}", x + 0.0) : ""; }

// The fields of one CSV line (quoted fields with doubled quotes, as written above).
std::vector<std::string> split(const std::string& line) {
    // Starts with one empty field, so an empty line gives one field and a trailing comma gives an
    // empty last field: `a,"b""c",` gives {"a", "b\"c", ""}, and a comma inside quotes stays in
    // its field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (quoted) {
            // A doubled quote inside a quoted field is one literal quote; the bound check lets a
            // quote at the line's very end simply close the field.
            if (c == '"' && k + 1 < line.size() && line[k + 1] == '"') {
                fields.back() += '"';
                ++k;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// A field's column as the file counts it, from 1, past the other keys' columns.
std::size_t file_column(std::size_t c, std::size_t others) { return c + 1 + (c >= kFirstFigure ? others : 0); }

// A field as a number; NaN when empty (a figure that does not exist).
double parse_field(const std::string& field, std::size_t file_column, std::string_view name) {
    // An empty field is the text number() writes for a non-finite value, so it reads back as NaN
    // rather than failing.
    if (field.empty()) return std::nan("");
    const checks::ReadNumber read = checks::read_number(field);
    // A non-empty `why` means the text is not a number; the message gives the 1-based column as
    // the file counts it.
    if (!read.why.empty()) {
        throw std::invalid_argument(fmt::format("column {} ({}): '{}' {}", file_column, name, field, read.why));
    }
    return read.value;
}

// The status column must be one of the names status_name gives; read_results adds the file and
// line to the throw.
RunStatus parse_status(const std::string& s) {
    for (RunStatus r :
         {RunStatus::ok, RunStatus::no_mpp, RunStatus::lost_mpp, RunStatus::diverged, RunStatus::failed}) {
        if (s == status_name(r)) return r;
    }
    throw std::invalid_argument("unknown status '" + s + "'");
}

// A finished run as its row recorded it: the figures the tables, the best
// settings and the heatmap use.
// `f` holds the fixed columns, `other_fields` the other keys' (of `others`).
SweepOutcome outcome_from(const std::vector<std::string>& f, const std::vector<std::string>& other_fields,
                          const std::vector<const VaryKey*>& others) {
    // Maps a fixed-column index to its column in the file for error messages; with two other keys,
    // index 5 is reported as column 8.
    const auto parse_number = [&others](const std::vector<std::string>& fields, std::size_t c) {
        return parse_field(fields[c], file_column(c, others.size()), kColumns[c]);
    };
    SweepOutcome o;
    // The first three fixed columns are the grid point: host step, step and period.
    o.point = {parse_number(f, 0), parse_number(f, 1), parse_number(f, 2)};
    for (std::size_t k = 0; k < others.size(); ++k) {
        // Other key k sits in file column 4 + k, just after the grid's three.
        o.point.others.push_back({others[k], parse_field(other_fields[k], kFirstFigure + 1 + k, others[k]->column)});
    }
    o.status = parse_status(f[3]);
    // Counts are stored as numbers in the text and read back through a double, then cast.
    o.windows_without_mpp = static_cast<std::size_t>(parse_number(f, 7));
    // The file holds percentages; the outcome holds a fraction (95 becomes 0.95).
    o.worst_window_efficiency = parse_number(f, 6) / 100.0;
    metrics::WindowMetrics& t = o.result.total;
    // Milliseconds in the file, seconds in the metrics.
    t.time_to_99_s = parse_number(f, 8) / 1000.0;
    t.energy_j = parse_number(f, 9);
    t.mpp_energy_j = parse_number(f, 10);
    t.steady_energy_j = parse_number(f, 11);
    t.steady_mpp_energy_j = parse_number(f, 12);
    // An empty energy field reads as NaN; it is taken as 0 before the efficiencies are recomputed
    // from it below.
    for (double* x : {&t.energy_j, &t.mpp_energy_j, &t.steady_energy_j, &t.steady_mpp_energy_j}) {
        if (std::isnan(*x)) *x = 0.0;
    }
    // The efficiencies are written from the energies beside them, so they
    // read back bit for bit; a row where they do not was edited, and its
    // figures would contradict the tables recomputed from the energies.
    const struct {
        std::size_t c;
        double recomputed;
        const char* from;
    } derived[] = {{4, 100.0 * t.efficiency(), "100 energy_j / mpp_energy_j"},
                   {5, 100.0 * t.steady_efficiency(), "100 steady_energy_j / steady_mpp_energy_j"}};
    // Both sides are compared as the text number() makes, so the check is exact, and a recomputed
    // NaN matches an empty field.
    for (const auto& d : derived) {
        if (f[d.c] != number(d.recomputed)) {
            throw std::invalid_argument(fmt::format(
                "column {} ({}): '{}' contradicts the row's own energies ({} gives '{}'); the row was edited or "
                "damaged: delete it and run it again (--resume runs only the runs a file lacks)",
                file_column(d.c, others.size()), kColumns[d.c], f[d.c], d.from, number(d.recomputed)));
        }
    }
    // Counts written as integers, read through a double and cast back.
    o.result.host_steps = static_cast<long long>(parse_number(f, 13));
    o.plugin_calls = static_cast<long long>(parse_number(f, 14));
    o.t_reached_s = parse_number(f, 15);
    o.result.wall_s = parse_number(f, 16);
    o.note = f[column::note];
    // The divergence flag and its text are not columns of their own; they are rebuilt from the
    // status and the note.
    o.result.diverged = o.status == RunStatus::diverged;
    o.result.divergence = o.result.diverged ? o.note : "";
    return o;
}

// The other keys' columns a header names, in order; nullopt when the line is
// not a results file's header.
std::optional<std::vector<const VaryKey*>> other_keys_of_header(const std::string& line) {
    // Splitting the header uses the same quoting rules as the rows.
    const std::vector<std::string> names = split(line);
    // A line with fewer names than the fixed columns cannot be a header.
    if (names.size() < kColumnCount) return std::nullopt;
    const std::size_t others = names.size() - kColumnCount;
    std::vector<const VaryKey*> keys;
    for (std::size_t k = 0; k < others; ++k) {
        // The names after the grid's three are taken as other keys; an unknown name, one of the
        // grid's own keys, or a key named twice means the line is not a header.
        const VaryKey* key = vary_key_of_column(names[kFirstFigure + k]);
        if (key == nullptr || key == &host_step_key() || key == &step_key() || key == &period_key() ||
            std::find(keys.begin(), keys.end(), key) != keys.end()) {
            return std::nullopt;
        }
        keys.push_back(key);
    }
    std::vector<OtherAxis> axes;
    for (const VaryKey* key : keys) axes.push_back({key, {}});
    // The whole line must equal the header rebuilt from those keys, so the fixed columns' names
    // and order are checked byte for byte.
    if (line != results_header(axes)) return std::nullopt;
    return keys;
}

// "-", a name the platform treats as a stream, or an existing path that is not a regular file (a
// device, a FIFO) is a stream; a missing path or one whose status cannot be read counts as a file
// to create.
bool is_stream(const std::filesystem::path& path) {
    if (path == "-" || platform::names_a_stream(path)) return true;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

}  // namespace

// With one other key whose column is "x", the line starts
// "host_step_s,step_v,period_ticks,x,status".
std::string results_header(const std::vector<OtherAxis>& others) {
    std::string h;
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        if (c == kFirstFigure) {
            for (const OtherAxis& axis : others) h += fmt::format(",{}", axis.key->column);
        }
        // A comma before every name but the first; by column 3 the line is never empty, so the
        // other keys' ",x" pieces join correctly.
        if (!h.empty()) h += ',';
        h += kColumns[c];
    }
    return h;
}

// Exactly the first 3 + others fields of a row, as results_row writes them, so a point's key
// matches the text of the row that recorded it.
std::string point_key(const SweepPoint& p) {
    std::string key = fmt::format("{},{},{}", number(p.host_step_s), number(p.step_v), number(p.period_ticks));
    for (const KeyValue& other : p.others) {
        key += ',';
        key += number(other.value);
    }
    return key;
}

// point_key fills the first placeholder; the other nineteen are the columns from status to note,
// in kColumns order.
std::string results_row(const SweepOutcome& o, const report::RunIdentity& id, const std::string& grid) {
    const metrics::WindowMetrics& t = o.result.total;
    // The time-to-99 column comes from the first window, or from the totals when the run has no
    // windows.
    const metrics::WindowMetrics& first = o.result.windows.empty() ? t : o.result.windows.front();
    return fmt::format("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{}", point_key(o.point),
                       status_name(o.status), number(100.0 * t.efficiency()), number(100.0 * t.steady_efficiency()),
                       number(100.0 * o.worst_window_efficiency), o.windows_without_mpp,
                       number(1000.0 * first.time_to_99_s), number(t.energy_j), number(t.mpp_energy_j),
                       number(t.steady_energy_j), number(t.steady_mpp_energy_j), o.result.host_steps, o.plugin_calls,
                       number(o.t_reached_s), number(o.result.wall_s), id.plugin_sha256,
                       report::csv_quoted(id.scenario), report::csv_quoted(id.settings), report::csv_quoted(grid),
                       report::csv_quoted(o.note));
}

// A regular file is opened with "wb", replacing any existing one; a stream goes through
// report::OutputFile. The header is written at once, so the file is a valid CSV before any run
// ends.
ResultsFile::ResultsFile(const std::filesystem::path& path, const report::RunIdentity& identity, const SweepAxes& axes)
    : path_(path), identity_(identity), grid_(describe_axes(axes)) {
    if (is_stream(path)) {
        stream_ = std::make_unique<report::OutputFile>(path);
    } else {
        file_ = platform::open_file(path, "wb");
        if (file_ == nullptr) {
            throw report::OutputError("cannot write '" + paths::text_of_path(path) + "': " + std::strerror(errno));
        }
    }
    write_line(results_header(axes.others));
}

// `who` begins every message, so the caller (--resume, sweep) is named in the error.
ResultsContents read_results(const std::filesystem::path& path, const std::string& who) {
    const std::string where = who + ": '" + paths::text_of_path(path) + "'";
    if (is_stream(path))
        throw std::invalid_argument(where + " is not a regular file; give a results file a sweep wrote");
    std::ifstream in(path);
    if (!in) throw std::invalid_argument(where + " cannot be read (" + std::strerror(errno) + ")");
    std::string line;
    std::optional<std::vector<const VaryKey*>> header_keys;
    // The first line must be the exact header; its other keys decide how many fields each row must
    // have.
    if (!std::getline(in, line) || !(header_keys = other_keys_of_header(line))) {
        throw std::invalid_argument(where +
                                    " is not a results file of this bench (its first line is not the "
                                    "header); give the file a sweep wrote");
    }
    ResultsContents contents;
    contents.others = std::move(*header_keys);
    const std::size_t others = contents.others.size();
    std::size_t line_number = 1;
    // After the header, tellg is the header's end, so a file whose first row is cut is truncated
    // back to just the header.
    contents.whole_bytes = static_cast<std::uintmax_t>(in.tellg());
    while (std::getline(in, line)) {
        ++line_number;
        // getline sets eof only when it reaches the end without finding a newline, so a line read
        // with eof set is unterminated; a file ending in a newline stops the loop with a failed
        // read instead.
        if (in.eof()) {
            // A last line without its newline: its writer was killed in the
            // middle of it, so its run is not done.
            contents.cut_short = true;
            break;
        }
        // Moved past each whole line, so it ends as the truncation point that drops only an
        // unterminated last line.
        contents.whole_bytes = static_cast<std::uintmax_t>(in.tellg());
        // Blank lines are skipped but still counted, so later line numbers match the file.
        if (line.empty()) continue;
        ResultsRow row;
        row.line = line_number;
        row.fields = split(line);
        const std::string at = fmt::format("{}: {}:{}", who, paths::text_of_path(path), line_number);
        // Every row must have the header's field count; a quoted comma in a field does not split
        // it.
        if (row.fields.size() != kColumnCount + others) {
            throw std::invalid_argument(fmt::format("{}: {} fields, not {}; the file is damaged", at, row.fields.size(),
                                                    kColumnCount + others));
        }
        // The other keys' fields are moved out so that `fields` uses the `column` indexes whatever
        // keys the sweep varied.
        const auto first_other = row.fields.begin() + kFirstFigure;
        const std::vector<std::string> other_fields(first_other, first_other + static_cast<std::ptrdiff_t>(others));
        row.fields.erase(first_other, first_other + static_cast<std::ptrdiff_t>(others));
        // Any parse error is rewrapped with the file and line.
        try {
            row.outcome = outcome_from(row.fields, other_fields, contents.others);
        } catch (const std::exception& e) {
            throw std::invalid_argument(fmt::format("{}: {}; the file is damaged", at, e.what()));
        }
        row.text = std::move(line);
        contents.rows.push_back(std::move(row));
    }
    return contents;
}

ResumableRuns resumable_runs(const std::filesystem::path& path, const report::RunIdentity& identity,
                             const SweepAxes& axes) {
    const std::string grid = describe_axes(axes);
    ResumableRuns resumable;
    std::vector<SweepOutcome>& done = resumable.done;
    ResultsContents contents;
    try {
        contents = read_results(path, "--resume");
    } catch (const std::invalid_argument& e) {
        // Adds the way out to every reason read_results gives.
        throw std::invalid_argument(std::string(e.what()) + "; leave out --resume to start a new results file");
    }
    std::vector<const VaryKey*> keys;
    for (const OtherAxis& axis : axes.others) keys.push_back(axis.key);
    // The file's other keys must be this sweep's, in the same order; the message shows both
    // headers.
    if (contents.others != keys) {
        std::vector<OtherAxis> file_axes;
        for (const VaryKey* key : contents.others) file_axes.push_back({key, {}});
        throw std::invalid_argument(
            fmt::format("--resume: {}: made for a sweep of other keys (its header is '{}', this sweep's '{}'); a "
                        "sweep resumes only the grid it was started with; give another --results file or leave "
                        "out --resume",
                        paths::text_of_path(path), results_header(file_axes), results_header(axes.others)));
    }
    // Every row must match this sweep's identity and grid; the fields were unquoted by split, so
    // they compare to the raw identity text.
    for (const ResultsRow& row : contents.rows) {
        const std::vector<std::string>& f = row.fields;
        const std::string at = fmt::format("{}:{}", paths::text_of_path(path), row.line);
        if (f[column::plugin_sha256] != identity.plugin_sha256) {
            throw std::invalid_argument(fmt::format(
                "--resume: {}: made with another plug-in (SHA-256 {}, now {}); give another --results file or "
                "leave out --resume to start again",
                at, f[column::plugin_sha256], identity.plugin_sha256));
        }
        if (f[column::scenario] != identity.scenario) {
            throw std::invalid_argument(
                fmt::format("--resume: {}: made with another scenario ('{}', now '{}'); give "
                            "another --results file or leave out --resume",
                            at, f[column::scenario], identity.scenario));
        }
        if (f[column::settings] != identity.settings) {
            throw std::invalid_argument(
                fmt::format("--resume: {}: made with other settings (the file's against this sweep's: {}); give "
                            "the same options as the sweep that wrote it, another --results file, or leave out "
                            "--resume",
                            at, settings_difference(f[column::settings], identity.settings)));
        }
        if (f[column::grid] != grid) {
            throw std::invalid_argument(
                fmt::format("--resume: {}: made for another grid ('{}', now '{}'); a sweep "
                            "resumes only the grid it was started with; give another "
                            "--results file or leave out --resume",
                            at, f[column::grid], grid));
        }
        // Rows are passed on in file order; any duplicates are kept.
        done.push_back(row.outcome);
    }
    resumable.cut_short = contents.cut_short;
    resumable.whole_bytes = contents.whole_bytes;
    return resumable;
}

ResultsFile::ResultsFile(const std::filesystem::path& path, const report::RunIdentity& identity, const SweepAxes& axes,
                         std::vector<SweepOutcome>& done)
    : path_(path), identity_(identity), grid_(describe_axes(axes)) {
    // Throws before anything is opened or changed if the file cannot be resumed.
    ResumableRuns contents = resumable_runs(path, identity, axes);
    done = std::move(contents.done);
    if (contents.cut_short) {
        // The cut line's run is done again; the line goes.
        std::error_code ec;
        // Truncates to the end of the last whole line, so the next appended row starts on a fresh
        // line and the cut run is done again.
        std::filesystem::resize_file(path, contents.whole_bytes, ec);
        if (ec) throw report::OutputError("cannot repair '" + paths::text_of_path(path) + "': " + ec.message());
    }
    // "ab" keeps every row already checked and writes new ones after them.
    file_ = platform::open_file(path, "ab");
    if (file_ == nullptr)
        throw report::OutputError("cannot append to '" + paths::text_of_path(path) + "': " + std::strerror(errno));
}

// The header and every row are built into one string and written with a single fputs before
// commit.
void write_results_lines(const std::filesystem::path& path, const std::vector<std::string>& rows,
                         const std::vector<OtherAxis>& others) {
    report::OutputFile out(path);
    std::string all = results_header(others) + "\n";
    for (const std::string& row : rows) all += row + "\n";
    if (std::fputs(all.c_str(), out.stream()) < 0) {
        throw report::OutputError("cannot write '" + paths::text_of_path(path) + "': " + std::strerror(errno));
    }
    out.commit();
}

void sort_results_file(const std::filesystem::path& path, const std::vector<SweepPoint>& grid) {
    // A stream cannot be reread, so it stays in the order its runs finished.
    if (is_stream(path)) return;
    const ResultsContents contents = read_results(path, "sweep");
    std::map<std::string, std::string> by_point;
    // insert_or_assign keeps the last row for a point, so a point recorded twice ends up once.
    for (const ResultsRow& row : contents.rows) by_point.insert_or_assign(point_key(row.outcome.point), row.text);
    std::vector<std::string> rows;
    // Rows are emitted in grid order; a row whose point is not in `grid` is dropped, and a grid
    // point without a row is skipped.
    for (const SweepPoint& p : grid) {
        if (auto it = by_point.find(point_key(p)); it != by_point.end()) rows.push_back(it->second);
    }
    std::vector<OtherAxis> others;
    // The header is rebuilt from the file's own other keys, not from the caller's.
    for (const VaryKey* key : contents.others) others.push_back({key, {}});
    write_results_lines(path, rows, others);
}

ResultsFile::~ResultsFile() {
    // Reached only when close() was not called or failed before; a close error here is not
    // reported.
    if (file_ != nullptr) std::fclose(file_);
}

void ResultsFile::write_line(const std::string& line) {
    std::FILE* out = file_ != nullptr ? file_ : stream_->stream();
    // Each line is flushed at once so a finished run's row reaches the system even if the process
    // dies right after.
    if (std::fputs((line + "\n").c_str(), out) < 0 || std::fflush(out) != 0) {
        throw report::OutputError("cannot write '" + paths::text_of_path(path_) + "': " + std::strerror(errno));
    }
}

void ResultsFile::append(const SweepOutcome& outcome) { write_line(results_row(outcome, identity_, grid_)); }

void ResultsFile::close() {
    if (file_ != nullptr) {
        // file_ is cleared before the throw, so the destructor does not close it a second time.
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!ok)
            throw report::OutputError("cannot write '" + paths::text_of_path(path_) + "': " + std::strerror(errno));
    }
    if (stream_) {
        // The stream's last bytes are committed once, and the reset keeps a second close() from
        // committing again.
        stream_->commit();
        stream_.reset();
    }
}

}  // namespace mppt::sweep

/*
 * Turns an output path into an OutputPlan and writes through it. plan_output sorts the path into
 * standard output, a stream, or a replaced file after following its links. check_output and
 * claim_output refuse or lock that path before a run, and OutputFile opens the stream the plan
 * calls for. For a replaced file the bytes go to a temporary file in the target's directory,
 * registered with the temporary-file table so that a stop signal removes it, and commit() flushes,
 * syncs and renames it over the target.
 */
#include "report/output_file.hpp"

#include <cerrno>
#include <cstring>

#include "platform/file_replace.hpp"
#include "paths/path_text.hpp"
#include "platform/temporary_files.hpp"
#include "report/output_lock.hpp"

namespace mppt::report {

namespace fs = std::filesystem;

namespace {

// Takes errno by default, so it must be called before any later library call can overwrite it.
std::string reason(int error = errno) { return std::strerror(error); }

// Every message built here starts with the path as the user gave it, not the followed target.
[[noreturn]] void refuse(const fs::path& path, const std::string& why) {
    throw OutputError("cannot write '" + paths::text_of_path(path) + "': " + why);
}

// The final target of a chain of symbolic links (it may not exist yet).
fs::path follow_links(const fs::path& path) {
    fs::path p = path;
    // Gives up after 40 links, so a loop of links ends in a refusal instead of running forever.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        // A path that is not a link, including one that does not exist, ends the chain, so a link
        // to a new file plans that new file.
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        fs::path next = fs::read_symlink(p, ec);
        if (ec) refuse(path, "cannot read the symbolic link '" + paths::text_of_path(p) + "': " + ec.message());
        // A relative link target is read from the link's own directory: out/a.csv pointing to
        // ../b.csv becomes out/../b.csv.
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    refuse(path, "too many levels of symbolic links");
}

fs::path directory_of(const fs::path& target) {
    // A bare name such as run.csv has no parent, so its directory is the working directory.
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

void remove_temporary(const fs::path& temp, int slot) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    // Drops the slot too, so that a stop signal arriving later does not try to remove the name
    // again.
    platform::forget_temporary(slot);
}

}  // namespace

OutputPlan plan_output(const fs::path& path) {
    // Checked before anything else, since an empty path would otherwise be planned as a file in
    // the working directory.
    if (path.empty()) throw OutputError("an output file name is empty; give a file name, or - for standard output");
    OutputPlan plan;
    if (path == "-") {
        plan.kind = OutputKind::standard_output;
        return plan;
    }
    // Devices and pipes are kept as given, without following links or inspecting them, and count
    // as existing.
    if (platform::names_a_stream(path)) {
        plan.kind = OutputKind::stream;
        plan.target = path;
        plan.exists = true;
        return plan;
    }
    try {
        plan = platform::inspect_output(follow_links(path));
    } catch (const platform::OutputRefused& e) {
        refuse(path, e.what());
    }
    // A file that exists already lives in a directory that exists, so only a new file needs this
    // check.
    if (!plan.exists) {
        const fs::path dir = directory_of(plan.target);
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            refuse(path,
                   "the directory '" + paths::text_of_path(dir) + "' does not exist; create it or give another path");
        }
    }
    return plan;
}

void check_output(const fs::path& path) {
    const OutputPlan plan = plan_output(path);
    if (plan.kind != OutputKind::replaced_file) return;
    // The directory must take a new file: try one.
    try {
        const platform::TemporaryOutput probe = platform::create_temporary_output(directory_of(plan.target), plan.keep);
        std::fclose(probe.stream);
        std::error_code ignored;
        fs::remove(probe.path, ignored);
    } catch (const platform::OutputRefused& e) {
        refuse(path, e.what());
    }
}

void claim_output(const fs::path& path, const std::string& option) {
    check_output(path);
    // Plans again after the check, and the lock is keyed on the followed target, so two link names
    // of one file share a lock.
    const OutputPlan plan = plan_output(path);
    if (plan.kind == OutputKind::replaced_file) lock_output(path, plan.target, option);
}

void reserve_standard_output_for_data() {
    try {
        platform::reserve_standard_output_for_data();
    } catch (const platform::OutputRefused& e) {
        throw OutputError(e.what());
    }
}

OutputFile::OutputFile(const fs::path& path) : path_(path), plan_(plan_output(path)) {
    try {
        switch (plan_.kind) {
            case OutputKind::standard_output:
                // Each case sets stream_. Only a replaced file also sets temp_ and a slot, which
                // the destructor and commit() rely on.
                stream_ = platform::open_standard_output_data();
                break;
            case OutputKind::stream:
                stream_ = platform::open_output_stream(plan_.target);
                break;
            case OutputKind::replaced_file: {
                const platform::TemporaryOutput temp =
                    platform::create_temporary_output(directory_of(plan_.target), plan_.keep);
                stream_ = temp.stream;
                temp_ = temp.path;
                // From here on a stop signal removes the temporary file; commit() or the
                // destructor forgets the slot.
                temp_slot_ = platform::remember_temporary(temp_);
                break;
            }
        }
    } catch (const platform::OutputRefused& e) {
        refuse(plan_.kind == OutputKind::standard_output ? fs::path("-") : path, e.what());
    }
}

OutputFile::~OutputFile() {
    // A committed output has a null stream, so after commit(), whether it succeeded or threw, the
    // destructor does nothing.
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    // Only the temporary file is removed; the target is never touched, so an uncommitted output
    // leaves it as it was.
    if (!temp_.empty()) remove_temporary(temp_, temp_slot_);
}

void OutputFile::commit() {
    std::FILE* s = stream_;
    // Cleared first so that no path out of commit(), including a throw, leaves the stream for the
    // destructor to close twice.
    stream_ = nullptr;
    const bool to_file = plan_.kind == OutputKind::replaced_file;
    bool written = std::fflush(s) == 0 && std::ferror(s) == 0;
    // Syncing only happens after a clean flush, and only for files; a pipe or a device is not
    // synced.
    if (written && to_file) written = platform::flush_to_disk(s);
    // The reason is captured before fclose, which can change errno. If writing went well, the
    // reason comes from the close instead.
    const std::string why = written ? std::string() : reason();
    const bool closed = std::fclose(s) == 0;
    if (!written || !closed) {
        const std::string close_why = reason();
        if (to_file) remove_temporary(temp_, temp_slot_);
        refuse(path_, (why.empty() ? close_why : why) + (to_file ? "; is the disk full?" : ""));
    }
    if (!to_file) return;
    // The rename is the last step, so the target holds either its old contents or the whole new
    // file.
    const std::error_code replaced = platform::replace_file(temp_, plan_.target);
    if (replaced) {
        remove_temporary(temp_, temp_slot_);
        refuse(path_, replaced.message());
    }
    // On success the temporary name is now the target's, so a stop signal must no longer remove
    // it.
    platform::forget_temporary(temp_slot_);
}

}  // namespace mppt::report

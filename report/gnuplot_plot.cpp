/*
 * Draws a trace to PNG or SVG by running gnuplot. plot_trace checks the file's ending and that the
 * trace is not empty, then writes a gnuplot script holding the data as a datablock to a temporary
 * file. gnuplot is spawned with that script as its standard input and the output file's descriptor
 * as its standard output. The picture is committed only when gnuplot exits with status 0, and the
 * script is unlinked on every path once it exists.
 */
#include "report/gnuplot_plot.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "report/atomic_file.hpp"

// Passed to posix_spawnp so gnuplot inherits this process's environment.
extern char** environ;

namespace mppt::report {

namespace {

std::string lower_extension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    // The unsigned char parameter keeps std::tolower away from negative char values, which it does
    // not accept.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Text inside a gnuplot single-quoted string: a quote is written twice.
std::string gnuplot_quoted(const std::string& text) {
    // For example, it's becomes 'it''s'. Line breaks become spaces, since a newline would end the
    // gnuplot command.
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') q += "''";
        else if (c == '\n' || c == '\r') q += ' ';
        else q += c;
    }
    return q + "'";
}

// The data go into the script as a datablock and the picture comes out on
// gnuplot's standard output, so gnuplot never sees a file name of ours.
void write_script(std::FILE* f, const std::vector<bench::TraceSample>& trace, const std::string& title, bool svg) {
    fmt::print(f, "$trace << EOD\n");
    for (const bench::TraceSample& s : trace) {
        // Column order sets the numbers used by the plot commands below: 1 time, 2 power, 3
        // maximum power, 4 voltage, 5 reference, 6 maximum power point voltage.
        fmt::print(f, "{:.9g} {:.9g} {:.9g} {:.9g} {:.9g} {:.9g}\n", s.t_s, s.p, s.p_mpp, s.v, s.v_ref, s.v_mpp);
    }
    fmt::print(f, "EOD\n");
    if (svg) fmt::print(f, "set terminal svg size 1000,700 dynamic enhanced font 'sans,11' background rgb 'white'\n");
    else fmt::print(f, "set terminal pngcairo size 1000,700 enhanced font 'sans,10'\n");
    // The doubled braces are fmt escapes that print single braces, which enhanced text reads as
    // subscript groups, as in P_{mpp}. The top plot hides its x tick labels, and the bottom plot
    // restores them.
    fmt::print(f,
               "set multiplot layout 2,1 title {}\n"
               "set grid\nset key bottom right\nset lmargin 10\nset autoscale xfix\n"
               "set ylabel 'power [W]'\nset format x ''\n"
               "plot $trace using 1:3 with lines lw 2 lc rgb '#999999' title 'maximum power P_{{mpp}}', "
               "$trace using 1:2 with lines lw 1 lc rgb '#d62728' title 'array power P'\n"
               "set ylabel 'voltage [V]'\nset xlabel 'time [s]'\nset format x '%g'\n"
               "plot $trace using 1:6 with lines lw 3 lc rgb '#999999' title 'V_{{mpp}}', "
               "$trace using 1:4 with lines lw 1 lc rgb '#1f77b4' title 'array voltage v', "
               "$trace using 1:5 with lines lw 1 dt 2 lc rgb '#2ca02c' title 'reference v_{{ref}}'\n"
               "unset multiplot\n",
               gnuplot_quoted(title));
}

}  // namespace

bool plot_format_known(const std::filesystem::path& file) {
    const std::string ext = lower_extension(file);
    return ext == ".png" || ext == ".svg";
}

void plot_trace(const std::filesystem::path& file, const std::vector<bench::TraceSample>& trace,
                const std::string& title) {
    if (!plot_format_known(file)) {
        throw OutputError("cannot plot to '" + file.string() + "': the file must end in .png or .svg");
    }
    if (trace.empty()) throw OutputError("cannot plot to '" + file.string() + "': the run recorded no trace");

    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    // Falls back to /tmp when the system's temporary directory cannot be found.
    if (ec) tmp = "/tmp";
    std::string script_path = (tmp / "mppt_plot_script_XXXXXX").string();
    // mkstemp overwrites the XXXXXX in place, so script_path then holds the real name used by the
    // guard and the spawn.
    const int script_fd = mkstemp(script_path.data());
    if (script_fd < 0) throw OutputError(std::string("cannot create a temporary gnuplot script: ") + std::strerror(errno));
    // Declared right after the file exists, so every later throw, including a gnuplot failure,
    // still removes the script.
    struct ScriptGuard {
        std::string path;
        ~ScriptGuard() { ::unlink(path.c_str()); }
    } guard{script_path};
    {
        std::FILE* f = fdopen(script_fd, "w");
        // Before fdopen succeeds the descriptor is closed by hand; after that, fclose owns it.
        if (f == nullptr) {
            ::close(script_fd);
            throw OutputError(std::string("cannot write the gnuplot script: ") + std::strerror(errno));
        }
        write_script(f, trace, title, lower_extension(file) == ".svg");
        // Flush and error state are checked before fclose, and errno from that check feeds the
        // message.
        const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
        std::fclose(f);
        if (!ok) throw OutputError(std::string("cannot write the gnuplot script: ") + std::strerror(errno));
    }

    AtomicFile picture(file);
    std::fflush(picture.stream());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // gnuplot reads the script from standard input and writes the picture to standard output, so
    // it is never given either file's name.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, script_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, picture.fd(), STDOUT_FILENO);
    char arg0[] = "gnuplot";
    char* argv[] = {arg0, nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns its error number instead of setting errno, hence
    // strerror(spawned).
    const int spawned = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw OutputError("cannot run gnuplot to draw '" + file.string() + "': " + std::strerror(spawned) +
                          (spawned == ENOENT ? "; install the Debian package gnuplot-nox" : ""));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal or a nonzero exit both throw, leaving the picture uncommitted.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw OutputError("gnuplot failed to draw '" + file.string() + "' (see its message above)");
    }
    picture.commit();
}

}  // namespace mppt::report

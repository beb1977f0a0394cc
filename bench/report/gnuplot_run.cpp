#include "report/gnuplot_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "report/output_file.hpp"

extern char** environ;

namespace mppt::report {

namespace {

std::string lower_extension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

void print_gnuplot_terminal(std::FILE* script, bool svg, int width_px, int height_px) {
    if (svg) {
        fmt::print(script, "set terminal svg size {},{} dynamic enhanced font 'sans,11' background rgb 'white'\n",
                   width_px, height_px);
    } else {
        fmt::print(script, "set terminal pngcairo size {},{} enhanced font 'sans,10'\n", width_px, height_px);
    }
}

bool plot_format_known(const std::filesystem::path& file) {
    const std::string ext = lower_extension(file);
    return ext == ".png" || ext == ".svg";
}

void run_gnuplot(const std::filesystem::path& file,
                 const std::function<void(std::FILE* script, bool svg)>& write_script) {
    if (!plot_format_known(file)) {
        throw OutputError("cannot plot to '" + file.string() + "': the file must end in .png or .svg");
    }
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::string script_path = (tmp / "mppt_plot_script_XXXXXX").string();
    const int script_fd = mkstemp(script_path.data());
    if (script_fd < 0)
        throw OutputError(std::string("cannot create a temporary gnuplot script: ") + std::strerror(errno));
    struct ScriptGuard {
        std::string path;
        ~ScriptGuard() { ::unlink(path.c_str()); }
    } guard{script_path};
    {
        std::FILE* f = fdopen(script_fd, "w");
        if (f == nullptr) {
            ::close(script_fd);
            throw OutputError(std::string("cannot write the gnuplot script: ") + std::strerror(errno));
        }
        write_script(f, lower_extension(file) == ".svg");
        const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
        std::fclose(f);
        if (!ok) throw OutputError(std::string("cannot write the gnuplot script: ") + std::strerror(errno));
    }

    OutputFile picture(file);
    std::fflush(picture.stream());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, script_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, picture.fd(), STDOUT_FILENO);
    char arg0[] = "gnuplot";
    char* argv[] = {arg0, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw OutputError("cannot run gnuplot to draw '" + file.string() + "': " + std::strerror(spawned) +
                          (spawned == ENOENT ? "; install the Debian package gnuplot-nox" : ""));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw OutputError("gnuplot failed to draw '" + file.string() + "' (see its message above)");
    }
    picture.commit();
}

}  // namespace mppt::report

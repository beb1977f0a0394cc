#include "report/gnuplot_run.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "paths/path_text.hpp"
#include "platform/program_run.hpp"
#include "report/output_file.hpp"

namespace mppt::report {

namespace {

std::string lower_extension(const std::filesystem::path& file) {
    std::string ext = paths::text_of_path(file.extension());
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

bool draw_picture(bool named_by_user, const std::function<void()>& draw) {
    try {
        draw();
        return true;
    } catch (const GnuplotMissing& e) {
        if (named_by_user) throw;
        std::fflush(stdout);
        std::fprintf(stderr, "mppt_bench: no plot drawn: %s\n", e.what());
        return false;
    }
}

void run_gnuplot(const std::filesystem::path& file,
                 const std::function<void(std::FILE* script, bool svg)>& write_script) {
    if (!plot_format_known(file)) {
        throw OutputError("cannot plot to '" + paths::text_of_path(file) + "': the file must end in .png or .svg");
    }
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    platform::NewTemporaryFile script;
    try {
        script = platform::create_temporary_file(tmp, "mppt_plot_script_");
    } catch (const std::system_error& e) {
        throw OutputError(std::string("cannot create a temporary gnuplot script: ") + e.code().message());
    }
    struct ScriptGuard {
        std::filesystem::path path;
        ~ScriptGuard() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    } guard{script.path};
    {
        std::FILE* f = script.stream;
        write_script(f, lower_extension(file) == ".svg");
        const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
        std::fclose(f);
        if (!ok) throw OutputError(std::string("cannot write the gnuplot script: ") + std::strerror(errno));
    }

    OutputFile picture(file);
    const platform::ProgramOutcome gnuplot = platform::run_program("gnuplot", script.path, picture.stream());
    if (!gnuplot.started) {
        const std::string message =
            "cannot run gnuplot to draw '" + paths::text_of_path(file) + "': " + gnuplot.error.message();
        if (!gnuplot.found) throw GnuplotMissing(message + "; " + platform::gnuplot_install_hint());
        throw OutputError(message);
    }
    if (!gnuplot.succeeded) {
        throw OutputError("gnuplot failed to draw '" + paths::text_of_path(file) + "' (see its message above)");
    }
    picture.commit();
}

}  // namespace mppt::report

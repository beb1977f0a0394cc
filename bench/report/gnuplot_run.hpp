#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "report/output_file.hpp"
#include "report/quoted_text.hpp"

namespace mppt::report {

// gnuplot is not on the PATH; the message says what to install.
class GnuplotMissing : public OutputError {
public:
    using OutputError::OutputError;
};

// Writes a gnuplot script (data inline as datablocks, terminal chosen by the
// caller) and receives the picture on gnuplot's standard output, so gnuplot
// never sees a file name or any other text of the user's outside quotes.
// The picture is written whole or not at all. `write_script` gets the script
// and whether the picture is SVG (else PNG).
void run_gnuplot(const std::filesystem::path& picture,
                 const std::function<void(std::FILE* script, bool svg)>& write_script);

// Draws a picture: one the user named must be drawn (any failure is
// theirs to see), but one a command draws by default is skipped where gnuplot
// is missing, with a note naming what to install, so that the command's
// other results and exit status stand. Returns whether it was drawn.
bool draw_picture(bool named_by_user, const std::function<void()>& draw);

// The script's terminal line for a picture of width x height pixels: SVG or
// PNG (cairo), with the house fonts and a white background.
void print_gnuplot_terminal(std::FILE* script, bool svg, int width_px, int height_px);

// Text inside a gnuplot single-quoted string (report/quoted_text.hpp).
inline std::string gnuplot_quoted(const std::string& text) { return quoted_text(text, '\''); }

// True for the endings run_gnuplot can draw (.png, .svg, any case).
bool plot_format_known(const std::filesystem::path& file);

}  // namespace mppt::report

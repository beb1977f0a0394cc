// Running a helper program and making temporary files, the same source
// natively and under Wine: the system's shell reads a script from a file and
// writes into a stream of ours; a program not on the PATH is told apart from
// one that fails; a temporary file in a folder with spaces and non-ASCII
// letters takes bytes as they are (no line endings translated).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/program_run.hpp"
#include "platform/this_process.hpp"

namespace {

namespace fs = std::filesystem;
using mppt::platform::create_temporary_file;
using mppt::platform::run_program;

#ifdef _WIN32
constexpr const char* kShell = "cmd";  // the system's shell, found on the PATH
#else
constexpr const char* kShell = "sh";
#endif

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ProgramRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / fs::path(u8"mppt program run \u00e9t\u00e9 ");
        dir_ += std::to_string(mppt::platform::process_id());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A temporary file holding `text`, closed.
    fs::path script(const std::string& text) {
        const mppt::platform::NewTemporaryFile made = create_temporary_file(dir_, "script_");
        std::fputs(text.c_str(), made.stream);
        std::fclose(made.stream);
        return made.path;
    }
    fs::path dir_;
};

TEST_F(ProgramRunTest, TemporaryFilesAreNewAndTakeBytesAsGiven) {
    const fs::path a = script("one\ntwo\n");
    const fs::path b = script("");
    EXPECT_NE(a, b);
    EXPECT_EQ(a.parent_path(), dir_);
    EXPECT_TRUE(a.filename().string().starts_with("script_"));
    EXPECT_EQ(contents(a), "one\ntwo\n");
    EXPECT_THROW(create_temporary_file(dir_ / "missing", "x_"), std::system_error);
}

TEST_F(ProgramRunTest, ShellReadsItsInputFileAndWritesIntoOurStream) {
    const fs::path input = script("echo plotted\nexit 0\n");
    const mppt::platform::NewTemporaryFile output = create_temporary_file(dir_, "out_");
    std::fputs("before ", output.stream);  // flushed before the program writes
    const mppt::platform::ProgramOutcome ran = run_program(kShell, input, output.stream);
    std::fclose(output.stream);
    EXPECT_TRUE(ran.started);
    EXPECT_TRUE(ran.succeeded);
    const std::string written = contents(output.path);
    EXPECT_TRUE(written.starts_with("before ")) << written;
    EXPECT_NE(written.find("plotted"), std::string::npos) << written;
}

TEST_F(ProgramRunTest, FailingAndMissingProgramsAreToldApart) {
    const mppt::platform::NewTemporaryFile output = create_temporary_file(dir_, "out_");
    const mppt::platform::ProgramOutcome failed = run_program(kShell, script("exit 3\n"), output.stream);
    EXPECT_TRUE(failed.started);
    EXPECT_FALSE(failed.succeeded);
    const mppt::platform::ProgramOutcome missing = run_program("mppt-no-such-program", script(""), output.stream);
    std::fclose(output.stream);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.found);
    EXPECT_TRUE(missing.error);
}

}  // namespace

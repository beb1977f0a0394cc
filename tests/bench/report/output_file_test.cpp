// Where the bench's outputs go: every kind of path an engineer may give, in a
// temporary folder of the test's own (never a system path such as /dev/null).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "report/distinct_outputs.hpp"
#include "report/output_file.hpp"

namespace {

namespace fs = std::filesystem;
using mppt::report::OutputError;
using mppt::report::OutputFile;

class OutputPaths : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a folder named after the process id and the test's own name. For example,
        // pid 4242 running AFifoIsWrittenThroughAndStaysAFifo gets
        // mppt_output_paths_4242_AFifoIsWrittenThroughAndStaysAFifo, so tests and concurrent runs
        // never share a folder.
        dir_ = fs::temp_directory_path() / ("mppt_output_paths_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first removes whatever an earlier process with the same pid and test name may
        // have left there.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Owner permissions are added back before removal, so remove_all can list and delete the
        // folder's entries whatever a test did to the folder's mode.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }
    // Reads the whole file as raw bytes. On a FIFO the open waits for a writer and the read ends
    // only when the writer closes, which the FIFO test relies on.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Writes through a plain ofstream, not OutputFile, to set up a file's earlier content.
    static void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // Writes text the way the bench does: construct OutputFile on the target, write to its C
    // stream, then commit. fputs stops at a NUL byte, so text must not contain one.
    static void put(const fs::path& target, const std::string& text) {
        OutputFile f(target);
        std::fputs(text.c_str(), f.stream());
        f.commit();
    }
    // Nothing but the named entries: no temporary left beside them.
    void expect_only(std::initializer_list<std::string> names) const {
        // Entries are counted as well as matched by name, so a missing named entry shows as a
        // count mismatch and an extra temporary shows twice.
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir_)) {
            ++n;
            EXPECT_NE(std::find(names.begin(), names.end(), e.path().filename().string()), names.end())
                << "left behind: " << e.path();
        }
        EXPECT_EQ(n, names.size());
    }
    // lstat describes the entry itself, so a symbolic link, FIFO or device node reports its own
    // type, not its target's. On failure st stays zeroed and the mode is 0.
    static mode_t mode_of(const fs::path& p) {
        struct stat st {};
        ::lstat(p.c_str(), &st);
        return st.st_mode;
    }
    fs::path dir_;
};

// The old content is longer than the new, so a leftover tail would show if the file were rewritten
// in place without truncation.
TEST_F(OutputPaths, AnExistingFileIsReplacedWholeWithItsPermissions) {
    const fs::path file = dir_ / "trace.csv";
    write(file, "an old and longer content\n");
    ::chmod(file.c_str(), 0640);
    put(file, "new\n");
    EXPECT_EQ(read(file), "new\n");
    // Masking with 07777 keeps only the permission, set-id and sticky bits and drops the file-type
    // bits of st_mode.
    EXPECT_EQ(mode_of(file) & 07777, 0640u);
    expect_only({"trace.csv"});
}

TEST_F(OutputPaths, ANewFileGetsTheUsualPermissions) {
    // The umask can only be read by setting it, so 022 is set and the previous mask is put back at
    // once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    put(dir_ / "new.csv", "x");
    // A new file gets 0666 less the umask, so a umask of 022 gives 0644.
    EXPECT_EQ(mode_of(dir_ / "new.csv") & 07777, 0666u & ~mask);
}

TEST_F(OutputPaths, ASymbolicLinkIsFollowedAndStaysALink) {
    write(dir_ / "real.csv", "old\n");
    // A relative target is resolved against the link's own folder, so this link points at
    // dir_/real.csv.
    fs::create_symlink("real.csv", dir_ / "link.csv");
    fs::create_symlink(dir_ / "link.csv", dir_ / "link2.csv");  // a chain, absolute
    // This link dangles: later.csv does not exist until writing through the link creates it beside
    // the link.
    fs::create_symlink("later.csv", dir_ / "dangling.csv");
    // The write goes through two links, link2.csv then link.csv, to reach real.csv.
    put(dir_ / "link2.csv", "new\n");
    put(dir_ / "dangling.csv", "made\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.csv"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link2.csv"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.csv"));
    EXPECT_EQ(read(dir_ / "real.csv"), "new\n");
    EXPECT_EQ(read(dir_ / "later.csv"), "made\n");
    // later.csv is the only new entry, and every link is still there.
    expect_only({"real.csv", "link.csv", "link2.csv", "dangling.csv", "later.csv"});
}

TEST_F(OutputPaths, AFifoIsWrittenThroughAndStaysAFifo) {
    const fs::path fifo = dir_ / "trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO opened for writing with no reader would block or fail, so checking may only inspect
    // the path.
    EXPECT_NO_THROW(mppt::report::check_output(fifo));  // must not open it: no reader yet
    std::string received;
    // The reader thread opens the read end. put's open of the write end waits for it, and the read
    // returns once OutputFile closes its end.
    std::thread reader([&] { received = read(fifo); });
    put(fifo, "through the pipe\n");
    // The thread is joined before any check so that received holds the whole text.
    reader.join();
    EXPECT_EQ(received, "through the pipe\n");
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
    expect_only({"trace.fifo"});
}

TEST_F(OutputPaths, ADescriptorPathIsWrittenThrough) {
    // What a shell's process substitution >(...) hands over: /dev/fd/N of a pipe.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The path names this process's own write end of the pipe, as a process substitution would
    // hand it over.
    const fs::path path = "/dev/fd/" + std::to_string(ends[1]);
    // A stream plan means the path is written through, with no temporary file and no rename.
    EXPECT_EQ(mppt::report::plan_output(path).kind, mppt::report::OutputKind::stream);
    put(path, "via a descriptor\n");
    ::close(ends[1]);
    char buf[64] = {};
    // At most 63 bytes are read into the zeroed buffer. The short message already sits in the
    // pipe's buffer, so one read gets it.
    const ssize_t n = ::read(ends[0], buf, sizeof buf - 1);
    ::close(ends[0]);
    // A failed read returns -1, which becomes an empty string instead of a negative length.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "via a descriptor\n");
}

TEST_F(OutputPaths, ACharacterDeviceIsWrittenThroughNotReplaced) {
    // A device node of our own, like /dev/null, inside the test's folder.
    const fs::path dev = dir_ / "null";
    // Creating a character device needs privilege, so without it the test is skipped rather than
    // failed.
    if (::mknod(dev.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
    // The text goes to the device, and the node must not be swapped for a regular file.
    put(dev, "discarded\n");
    EXPECT_TRUE(S_ISCHR(mode_of(dev)));
    expect_only({"null"});
}

TEST_F(OutputPaths, RefusedPathsSayWhyAndLeaveEverythingAsItWas) {
    write(dir_ / "read_only.csv", "keep\n");
    ::chmod((dir_ / "read_only.csv").c_str(), 0444);
    fs::create_directory(dir_ / "sub");
    struct Case {
        fs::path path;
        const char* expected;
    } cases[] = {
        {"", "empty"},
        {dir_ / "read_only.csv", "read-only"},
        {dir_ / "sub", "is a directory"},
        {dir_ / "no_such_dir" / "x.csv", "does not exist"},
    };
    for (const Case& c : cases) {
        // Each path is tried twice: pass 0 calls check_output alone, pass 1 constructs OutputFile.
        // Both must throw an OutputError whose message contains the expected phrase.
        for (int opening = 0; opening < 2; ++opening) {
            try {
                // The OutputFile is destroyed at once. Only its constructor's refusal matters
                // here.
                if (opening) OutputFile f(c.path);
                else mppt::report::check_output(c.path);
                // This line is reached only when neither call threw.
                ADD_FAILURE() << "accepted '" << c.path << "'";
            } catch (const OutputError& e) {
                EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            }
        }
    }
    // Refused paths must not have touched the read-only file's content or left any temporary
    // beside it.
    EXPECT_EQ(read(dir_ / "read_only.csv"), "keep\n");
    expect_only({"read_only.csv", "sub"});
}

TEST_F(OutputPaths, AnInterruptRemovesTheTemporaryFile) {
    // A child starts a file, then Ctrl-C arrives: it dies by SIGINT, the
    // old file is untouched and no temporary is left.
    const fs::path file = dir_ / "trace.csv";
    write(file, "old\n");
    // Forking confines the SIGINT to the child, and the parent checks the aftermath.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OutputFile f(file);
        std::fputs("half of it", f.stream());
        // Flushing puts the partial text on disk before the signal, so a leftover temporary would
        // really contain it.
        std::fflush(f.stream());
        ::raise(SIGINT);
        ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must still die by SIGINT, not exit normally, so removing the temporary must not
    // swallow the signal.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    // The interrupted write must not reach the target, and no temporary may remain beside it.
    EXPECT_EQ(read(file), "old\n");
    expect_only({"trace.csv"});
}

TEST_F(OutputPaths, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
    using mppt::report::NamedPath;
    write(dir_ / "plugin.so", "elf");
    write(dir_ / "weather.csv", "time_s,irradiance_w_m2\n");
    // A hard link shares weather.csv's inode under another name, so a check by name alone would
    // miss it.
    fs::create_hard_link(dir_ / "weather.csv", dir_ / "hard.csv");
    fs::create_symlink("plugin.so", dir_ / "soft.so");
    // Inputs carry the names used in messages, as in "same file as the weather file".
    const std::vector<NamedPath> inputs{{"the plug-in", dir_ / "plugin.so"},
                                        {"the weather file", dir_ / "weather.csv"}};
    struct Case {
        std::vector<NamedPath> outputs;
        const char* expected;  // nullptr: accepted
    } cases[] = {
        {{{"--csv", dir_ / "weather.csv"}}, "same file as the weather file"},
        {{{"--csv", dir_ / "hard.csv"}}, "same file as the weather file"},
        {{{"--csv", dir_ / "soft.so"}}, "same file as the plug-in"},
        {{{"--csv", dir_ / "sub" / ".." / "plugin.so"}}, nullptr},  // no such folder: a new path, not the input
        {{{"--csv", dir_ / "t.csv"}, {"--plot", dir_ / "." / "t.csv"}}, "same file as --csv"},
        {{{"--csv", "-"}, {"--plot", "-"}}, "same file as --csv"},
        {{{"--csv", dir_ / "t.csv"}, {"--plot", dir_ / "t.png"}}, nullptr},
    };
    // A case passes if it is accepted when expected is null, or refused with a message containing
    // expected.
    for (const Case& c : cases) {
        try {
            mppt::report::check_distinct_outputs(inputs, c.outputs);
            EXPECT_EQ(c.expected, nullptr) << "accepted " << c.outputs.front().path;
        } catch (const OutputError& e) {
            // ASSERT stops the test at an unexpected refusal instead of dereferencing a null
            // expected.
            ASSERT_NE(c.expected, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    // The checks must never write to an input.
    EXPECT_EQ(read(dir_ / "weather.csv"), "time_s,irradiance_w_m2\n");
}

}  // namespace

// The platform's file lock, the same source natively and under Wine: a lock
// taken by one opener is refused to another (whose holder text is the
// first's), a lock removed by its holder is taken anew, and a lock file in a
// missing folder is reported as such.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_lock.hpp"
#include "platform/this_process.hpp"

namespace {

namespace fs = std::filesystem;
using mppt::platform::FileLock;
using Status = FileLock::Status;

class FileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("mppt_file_lock_test_" + std::to_string(mppt::platform::process_id()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FileLockTest, SecondOpenerIsRefusedUntilTheHolderRemovesTheLock) {
    const fs::path path = dir_ / "results.csv.lock";
    FileLock first;
    ASSERT_EQ(first.try_take(path), Status::taken);
    first.write("pid 1 on host a\n");
    first.write("pid 2 on host b\n");  // replaces, never appends

    FileLock second;
    EXPECT_EQ(second.try_take(path), Status::held);
    EXPECT_EQ(second.holder_text(), "pid 2 on host b\n");

    first.remove_and_release();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(second.try_take(path), Status::taken);
    EXPECT_TRUE(second.holder_text().empty());
}

TEST_F(FileLockTest, ReleasedLockIsTakenAgainAndTheFileStays) {
    const fs::path path = dir_ / "left.lock";
    {
        FileLock gone;
        ASSERT_EQ(gone.try_take(path), Status::taken);
    }  // released without removing, as when its process is killed
    EXPECT_TRUE(fs::exists(path));
    FileLock again;
    EXPECT_EQ(again.try_take(path), Status::taken);
}

TEST_F(FileLockTest, MissingFolderCannotBeOpened) {
    FileLock lock;
    EXPECT_EQ(lock.try_take(dir_ / "no such folder" / "x.lock"), Status::cannot_open);
    EXPECT_TRUE(lock.error());
}

TEST(ThisProcess, HostNameIsGiven) { EXPECT_FALSE(mppt::platform::host_name().empty()); }

}  // namespace

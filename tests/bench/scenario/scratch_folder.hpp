#pragma once

// A test fixture with a folder of its own under the system's temporary
// folder, named after the process and the test and removed afterwards, for
// tests that read files they write first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string(test->test_suite_name()) + "_" + std::to_string(::getpid()) + "_" + test->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes `content` to the file `name` in the folder; returns its path.
    std::filesystem::path write(const std::string& name, const std::string& content) const {
        const std::filesystem::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    std::filesystem::path dir_;
};

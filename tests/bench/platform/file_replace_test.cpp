// Replacing a file: a reader sees the old file or the new one, never none.
// The folder is watched with inotify while the file is replaced: a replace
// in one step shows the new file moved onto the name, and never a deletion
// of the name first (after which a crash would leave neither file).
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_replace.hpp"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Event {
    std::uint32_t mask;
    std::string name;
};

// What happened in `folder` while `act` ran.
template <class Act>
std::vector<Event> watched(const fs::path& folder, Act&& act) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_GE(inotify_add_watch(fd, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE), 0);
    act();
    std::vector<Event> events;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            events.push_back({e->mask, e->len > 0 ? std::string(e->name) : std::string()});
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    close(fd);
    return events;
}

TEST(ReplaceFile, PutsTheNewFileInThePlaceOfTheOldInOneStep) {
    const fs::path folder = fs::temp_directory_path() / ("mppt_replace_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path target = folder / "results.csv", fresh = folder / ".results.csv.tmp";
    std::ofstream(target) << "old\n";
    std::ofstream(fresh) << "new\n";

    std::error_code error;
    const std::vector<Event> events =
        watched(folder, [&] { error = mppt::platform::replace_file(fresh, target); });
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(contents(target), "new\n");
    EXPECT_FALSE(fs::exists(fresh));
    bool moved_onto_target = false;
    for (const Event& e : events) {
        EXPECT_FALSE((e.mask & IN_DELETE) && e.name == "results.csv")
            << "the old file was deleted before the new one took its name: a crash in between loses both";
        if ((e.mask & IN_MOVED_TO) && e.name == "results.csv") moved_onto_target = true;
    }
    EXPECT_TRUE(moved_onto_target) << "the watch saw no move onto the name (" << events.size() << " events)";
    fs::remove_all(folder);
}

}  // namespace

// A run's child process as the platform layer starts it from a task (a name
// and bytes): on POSIX a fork, on Windows this program started anew in its
// child mode and put in a job object. The same cases on both: what the child
// sends arrives, the shared memory outlives it, a crash, an exit(0) and a
// hang are each told apart, and ending a run ends a process its child started.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/command_line.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

using mppt::platform::ChildPipe;
using mppt::platform::ChildProcess;
using mppt::platform::ChildTask;
using mppt::platform::ExitStatus;

namespace {

constexpr char kGrandchildOption[] = "--child-task-test-grandchild";

struct Shared {
    std::atomic<long long> count{0};
};

// Starts a process that holds the child's pipe open and never ends.
void start_grandchild() {
#ifdef _WIN32
    // The pipe's handle is inheritable: a program started with inheritance holds it.
    std::wstring program(32768, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
    std::wstring line = L"\"" + program + L"\" --child-task-test-grandchild";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        mppt::platform::end_child(2);
    }
#else
    if (fork() == 0) {
        for (;;) pause();
    }
#endif
}

// A real access violation, on purpose: left out of the undefined-behaviour
// checks, which would otherwise end the child with their own report first.
__attribute__((no_sanitize("undefined"))) void write_through_null() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

void register_tasks() {
    using mppt::platform::register_child_task;
    register_child_task("report", [](std::string_view payload, const ChildPipe& pipe, void* shared) {
        static_cast<Shared*>(shared)->count.store(41 + static_cast<long long>(payload.size() > 0));
        pipe.write_all(std::to_string(payload.size()) + ":" + std::string(payload.substr(0, 8)));
        mppt::platform::end_child(0);
    });
    register_child_task("crash", [](std::string_view, const ChildPipe&, void* shared) {
        static_cast<Shared*>(shared)->count.store(7);
        write_through_null();
        mppt::platform::end_child(0);
    });
    register_child_task("exit", [](std::string_view, const ChildPipe&, void*) { std::exit(0); });
    register_child_task("hang_tree", [](std::string_view, const ChildPipe& pipe, void*) {
        start_grandchild();
        pipe.write_all("started");
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
}

struct Ended {
    ExitStatus status;
    std::string bytes;
    bool pipe_closed = false;
};

// Waits up to 20 s for the child to end (ending it first when `end_it`) and
// its pipe to close, reading all it sent.
Ended wait_for_end(ChildProcess& child, bool end_it = false) {
    Ended e;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<ChildProcess*> children{&child};
    if (end_it) child.kill_all();
    while (!child.has_ended() && std::chrono::steady_clock::now() < give_up) {
        mppt::platform::wait_for_children(children, 100);
        if (child.pipe_open()) child.read_available(e.bytes);
    }
    e.status = child.reap();
    while (child.pipe_open() && std::chrono::steady_clock::now() < give_up) {
        mppt::platform::wait_for_children(children, 100);
        child.read_available(e.bytes);
    }
    e.pipe_closed = !child.pipe_open();
    return e;
}

ChildProcess start(const std::string& kind, const std::string& payload = {}) {
    return ChildProcess::start(ChildTask{kind, payload}, sizeof(Shared), [](void* shared) { new (shared) Shared; });
}

Shared& shared_of(const ChildProcess& child) { return *static_cast<Shared*>(child.shared()); }

}  // namespace

TEST(ChildTask, ItsBytesArriveAndItsSharedMemoryOutlivesIt) {
    // Larger than any pipe's buffer, so that the handover cannot be one write.
    const std::string payload = "settings" + std::string(3'000'000, 'x');
    ChildProcess child = start("report", payload);
    const Ended e = wait_for_end(child);
    EXPECT_TRUE(e.status.exited);
    EXPECT_EQ(e.status.code, 0);
    EXPECT_EQ(e.bytes, "3000008:settings");
    EXPECT_TRUE(e.pipe_closed);
    EXPECT_EQ(shared_of(child).count.load(), 42);
}

TEST(ChildTask, ACrashIsToldFromAnExit) {
    ChildProcess crashing = start("crash");
    const Ended crash = wait_for_end(crashing);
    EXPECT_TRUE(crash.status.signaled);
    EXPECT_FALSE(mppt::platform::is_stop_signal(crash.status.signal));
    EXPECT_FALSE(mppt::platform::signal_description(crash.status.signal).empty());
    EXPECT_EQ(shared_of(crashing).count.load(), 7);

    ChildProcess exiting = start("exit");
    const Ended exit = wait_for_end(exiting);
    EXPECT_TRUE(exit.status.exited);
    EXPECT_EQ(exit.status.code, 0);
    EXPECT_EQ(exit.bytes, "");
}

TEST(ChildTask, EndingARunEndsWhatItsChildStarted) {
    ChildProcess child = start("hang_tree");
    std::string bytes;
    std::vector<ChildProcess*> children{&child};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (bytes != "started" && child.pipe_open() && std::chrono::steady_clock::now() < give_up) {
        mppt::platform::wait_for_children(children, 100);
        child.read_available(bytes);
    }
    ASSERT_EQ(bytes, "started");
    EXPECT_FALSE(child.has_ended());
    // The grandchild holds the pipe: it closes only once the grandchild is gone too.
    const Ended e = wait_for_end(child, true);
    EXPECT_FALSE(e.status.exited && e.status.code == 0);
    EXPECT_TRUE(e.pipe_closed);
}

TEST(ChildTask, AnUnknownTaskIsRefusedBeforeAnyProcessStarts) { EXPECT_THROW(start("no such task"), std::logic_error); }

// The program's arguments, for the command line's test.
int g_argc = 0;
char** g_argv = nullptr;

// The arguments come as UTF-8 whatever their letters (Windows reads them
// from its UTF-16 command line). The Windows build's test passes a non-ASCII
// argument to this program; elsewhere they are main's own.
TEST(CommandLine, ArgumentsArriveAsUtf8) {
    std::vector<std::string> arguments = mppt::platform::utf8_arguments(g_argc, g_argv);
    const std::string expected = reinterpret_cast<const char*>(u8"--utf8-argument=r\u00e9gulateur \u00fc\u4e2d");
    const bool given = std::any_of(g_argv, g_argv + g_argc,
                                   [](const char* a) { return std::string(a).starts_with("--utf8-argument="); });
    if (given) {
        EXPECT_NE(std::find(arguments.begin(), arguments.end(), expected), arguments.end());
    } else {
        EXPECT_EQ(arguments, std::vector<std::string>(g_argv, g_argv + g_argc));
    }
    const std::vector<char*> pointers = mppt::platform::argv_of(arguments);
    ASSERT_EQ(pointers.size(), arguments.size() + 1);
    EXPECT_EQ(pointers.back(), nullptr);
}

int main(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::string(argv[k]) == kGrandchildOption) {
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    register_tasks();
    mppt::platform::run_child_task_if_asked();
    testing::InitGoogleTest(&argc, argv);
    g_argc = argc;
    g_argv = argv;
    return RUN_ALL_TESTS();
}

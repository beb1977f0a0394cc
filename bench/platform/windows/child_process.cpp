#include "platform/child_process.hpp"

// windows.h first: shellapi.h needs its types.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/stop_signals.hpp"
#include "platform/this_process.hpp"
#include "no_windows.hpp"
#include "standard_output_data.hpp"
#include "system_error_text.hpp"

namespace mppt::platform {

namespace {

// The option that starts this program as a run's child, followed by the
// handles it inherits: its pipe's write end, the task's read end, the shared
// memory and the memory's size.
constexpr wchar_t kChildOption[] = L"--mppt-child-run";

// The status a process of a run gets when the bench ends its job.
constexpr DWORD kEndedByBench = 0xC000013AUL;  // STATUS_CONTROL_C_EXIT

// How often the wait looks at the pipes, which Windows cannot wait on.
constexpr DWORD kPipeLook_ms = 10;

std::map<std::string, ChildTaskFn>& child_tasks() {
    static std::map<std::string, ChildTaskFn> tasks;
    return tasks;
}

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t value_of(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

std::runtime_error system_failure(const std::string& what) {
    return std::runtime_error(what + ": " + system_error_text(GetLastError()));
}

// Closes a handle when it goes out of scope, unless released.
struct OwnedHandle {
    HANDLE h = nullptr;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : h(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    HANDLE release() { return std::exchange(h, nullptr); }
};

std::wstring this_program() {
    const std::filesystem::path path = program_path();
    if (path.empty()) throw system_failure("cannot find the bench's own program file");
    return path.native();
}

// A pipe whose end `inherited_end` (0 read, 1 write) the child inherits.
void make_pipe(OwnedHandle& read_end, OwnedHandle& write_end, int inherited_end, DWORD size_hint) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, &inheritable, size_hint)) throw system_failure("cannot create a pipe");
    read_end.h = r;
    write_end.h = w;
    SetHandleInformation(inherited_end == 0 ? w : r, HANDLE_FLAG_INHERIT, 0);
}

bool write_all_to(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Starts the program in its child mode with exactly `inherited` handles
// (no other run's pipe), in a process group of its own so that the
// console's Ctrl-C reaches only the bench, suspended until it is in its job.
PROCESS_INFORMATION create_child(const std::wstring& command_line, std::vector<HANDLE> inherited) {
    // The standard streams too, so that what a plug-in prints goes where the bench's output goes.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE h = GetStdHandle(which);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
        if (std::find(inherited.begin(), inherited.end(), h) != inherited.end()) continue;
        if (SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) inherited.push_back(h);
    }
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list_memory(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) {
        throw system_failure("cannot prepare a run's process");
    }
    struct DeleteList {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~DeleteList() { DeleteProcThreadAttributeList(list); }
    } delete_list{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        throw system_failure("cannot prepare a run's process");
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.lpAttributeList = attributes;
    std::wstring mutable_line = command_line;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
        throw system_failure("cannot start a process for a run");
    }
    return info;
}

// A job that ends every process in it when its last handle closes (the
// bench's, so the run dies with the bench) and ends a process on an
// unhandled exception without the system's error box.
HANDLE create_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) throw system_failure("cannot create a job object for a run");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        const std::runtime_error e = system_failure("cannot set up a job object for a run");
        CloseHandle(job);
        throw e;
    }
    return job;
}

// A crash ends the child at once with its exception code, for the parent to
// name: no error box, no debugger or crash report started.
LONG WINAPI end_on_crash(EXCEPTION_POINTERS* info) {
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

[[noreturn]] void child_mode(int argc, wchar_t** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_on_crash);
    if (argc != 7) end_child(1);
    const auto handle_arg = [&](int k) { return reinterpret_cast<HANDLE>(std::wcstoull(argv[k], nullptr, 10)); };
    const HANDLE pipe = handle_arg(2);
    const HANDLE task_pipe = handle_arg(3);
    const HANDLE mapping = handle_arg(4);
    const std::size_t shared_size = static_cast<std::size_t>(std::wcstoull(argv[5], nullptr, 10));
    if (const HANDLE data = handle_arg(6); data != nullptr) adopt_data_handle(data);
    void* shared = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, shared_size);
    if (shared == nullptr) end_child(1);
    std::string task;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(task_pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) task.append(buffer, n);
    CloseHandle(task_pipe);
    const std::size_t kind_end = task.find('\0');
    if (kind_end == std::string::npos) end_child(1);
    const auto found = child_tasks().find(task.substr(0, kind_end));
    if (found == child_tasks().end()) end_child(1);
    refuse_windows_in_this_thread();
    found->second(std::string_view(task).substr(kind_end + 1), ChildPipe(value_of(pipe)), shared);
    end_child(1);  // a task ends the process itself
}

}  // namespace

bool ChildPipe::write_all(std::string_view bytes) const { return write_all_to(handle_of(handle_), bytes); }

std::string signal_description(int sig) {
    if (sig == SIGINT) return "SIGINT (interrupt)";
    if (sig == SIGTERM) return "SIGTERM (terminated)";
    const auto code = static_cast<DWORD>(sig);
    const char* what = nullptr;
    switch (code) {
        case 0xC0000005UL:
            what = "access violation";
            break;
        case 0xC00000FDUL:
            what = "stack overflow";
            break;
        case 0xC0000094UL:
            what = "integer division by zero";
            break;
        case 0xC000001DUL:
            what = "illegal instruction";
            break;
        case 0xC0000409UL:
            what = "stack buffer overrun or fast fail";
            break;
        case 0xC0000374UL:
            what = "heap corruption";
            break;
        case 0x80000003UL:
            what = "breakpoint";
            break;
        case kEndedByBench:
            what = "ended by the bench";
            break;
        default:
            break;
    }
    return what != nullptr ? fmt::format("exception 0x{:08X} ({})", code, what)
                           : fmt::format("exception 0x{:08X}", code);
}

bool is_stop_signal(int sig) noexcept { return sig == SIGINT || sig == SIGTERM; }

void end_child(int status) noexcept {
    // No exit handlers, no plug-in's detach code: the process ends here.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

void register_child_task(const std::string& kind, ChildTaskFn task) { child_tasks()[kind] = std::move(task); }

void run_child_task_if_asked() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) return;
    if (argc >= 2 && std::wcscmp(argv[1], kChildOption) == 0) child_mode(argc, argv);
    LocalFree(argv);
}

ChildProcess ChildProcess::start(const ChildTask& task, std::size_t shared_size,
                                 const std::function<void(void* shared)>& prepare_shared) {
    if (child_tasks().find(task.kind) == child_tasks().end()) {
        throw std::logic_error("no child task '" + task.kind + "' is registered");
    }
    const std::string handover = task.kind + '\0' + task.payload;
    OwnedHandle out_read, out_write, task_read, task_write;
    make_pipe(out_read, out_write, 1, 0);
    make_pipe(task_read, task_write, 0, static_cast<DWORD>(std::min<std::size_t>(handover.size() + 64, 1u << 24)));
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto size64 = static_cast<unsigned long long>(std::max<std::size_t>(shared_size, 1));
    OwnedHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE,
                                           static_cast<DWORD>(size64 >> 32), static_cast<DWORD>(size64), nullptr));
    if (mapping.h == nullptr) throw system_failure("cannot map memory for a run");
    void* shared = MapViewOfFile(mapping.h, FILE_MAP_ALL_ACCESS, 0, 0, shared_size);
    if (shared == nullptr) throw system_failure("cannot map memory for a run");
    // New pages are zeroed by the system.
    ChildProcess child;
    child.shared_ = shared;
    child.shared_size_ = shared_size;
    if (prepare_shared) prepare_shared(shared);

    // Standard output kept for data goes on to the child (0: none).
    const HANDLE data = reserved_data_handle();
    if (data != nullptr) SetHandleInformation(data, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const std::wstring line = L"\"" + this_program() + L"\" " + kChildOption + L" " +
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(out_write.h)) + L" " +
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(task_read.h)) + L" " +
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(mapping.h)) + L" " +
                              std::to_wstring(shared_size) + L" " +
                              std::to_wstring(reinterpret_cast<std::uintptr_t>(data));
    OwnedHandle job(create_job());
    std::fflush(stdout);
    std::fflush(stderr);
    std::vector<HANDLE> inherited{out_write.h, task_read.h, mapping.h};
    if (data != nullptr) inherited.push_back(data);
    const PROCESS_INFORMATION info = create_child(line, inherited);
    OwnedHandle thread(info.hThread);
    child.process_ = value_of(info.hProcess);
    if (!AssignProcessToJobObject(job.h, info.hProcess)) {
        const std::runtime_error e = system_failure("cannot put a run's process in its job object");
        TerminateProcess(info.hProcess, kEndedByBench);
        throw e;
    }
    child.tree_ = value_of(job.release());
    ResumeThread(info.hThread);
    // The child holds its own copies now: its pipe closes when the run's
    // processes are gone, and the task ends where the bytes end.
    CloseHandle(out_write.release());
    CloseHandle(task_read.release());
    write_all_to(task_write.h, handover);  // fails only when the child is gone, which the runner then sees
    child.pipe_ = value_of(out_read.release());
    return child;
}

ChildProcess::~ChildProcess() {
    // Closing the job ends whatever of the run is still there.
    for (const std::intptr_t h : {pipe_, tree_, process_}) {
        if (h != -1) CloseHandle(handle_of(h));
    }
    if (shared_ != nullptr) UnmapViewOfFile(shared_);
}

bool ChildProcess::read_available(std::string& into) {
    char buffer[65536];
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(handle_of(pipe_), nullptr, 0, nullptr, &available, nullptr)) {
            pipe_open_ = false;  // broken: every write end is closed
            return false;
        }
        if (available == 0) return true;
        DWORD n = 0;
        if (!ReadFile(handle_of(pipe_), buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr)) {
            pipe_open_ = false;
            return false;
        }
        into.append(buffer, n);
    }
}

bool ChildProcess::has_ended() { return WaitForSingleObject(handle_of(process_), 0) == WAIT_OBJECT_0; }

ExitStatus ChildProcess::reap() {
    // Whatever the plug-in started ends with its run.
    kill_all();
    WaitForSingleObject(handle_of(process_), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(handle_of(process_), &code);
    ExitStatus s;
    s.raw = static_cast<int>(code);
    // Exception codes (0xC..., and breakpoints) stand where POSIX has signals.
    if (code >= 0xC0000000UL || code == 0x80000003UL) {
        s.signaled = true;
        s.signal = static_cast<int>(code);
    } else {
        s.exited = true;
        s.code = static_cast<int>(code);
    }
    return s;
}

void ChildProcess::ask_to_end() noexcept { kill_all(); }
void ChildProcess::kill_all() noexcept { TerminateJobObject(handle_of(tree_), kEndedByBench); }

void wait_for_children(std::vector<ChildProcess*>& children, int timeout_ms) {
    std::vector<HANDLE> handles;
    if (StopSignals::wake_handle() != 0) handles.push_back(handle_of(StopSignals::wake_handle()));
    for (ChildProcess* c : children) {
        if (handles.size() == MAXIMUM_WAIT_OBJECTS) break;  // the others are looked at every kPipeLook_ms
        handles.push_back(handle_of(c->process_));
    }
    const DWORD wait = timeout_ms < 0 ? kPipeLook_ms : std::min<DWORD>(kPipeLook_ms, static_cast<DWORD>(timeout_ms));
    // Pipes have nothing to wait on: look at them unless something is already there.
    bool pending = false;
    for (ChildProcess* c : children) {
        DWORD available = 0;
        if (c->pipe_open_ &&
            (!PeekNamedPipe(handle_of(c->pipe_), nullptr, 0, nullptr, &available, nullptr) || available > 0)) {
            pending = true;
        }
    }
    if (!pending && !handles.empty()) {
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait);
    } else if (!pending) {
        Sleep(wait);
    }
    for (ChildProcess* c : children) {
        DWORD available = 0;
        c->pipe_ready =
            c->pipe_open_ &&
            (!PeekNamedPipe(handle_of(c->pipe_), nullptr, 0, nullptr, &available, nullptr) || available > 0);
        c->maybe_ended = true;  // has_ended() asks without waiting
    }
}

}  // namespace mppt::platform

// Presses Ctrl-C on a command: starts it on a console of this program's own,
// waits until a file it writes has at least N lines, then sends the
// console's Ctrl-C to every process on it (this program's handler keeps it
// alive) and exits with the command's exit status.
//   console_interrupt FILE N COMMAND [ARGUMENTS...]
// The command's standard streams are this program's own (a test's pipes),
// since a new console would swallow what it prints.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <string>

namespace {

BOOL WINAPI keep_running(DWORD) { return TRUE; }

std::size_t lines_in(const wchar_t* file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

std::wstring quoted(const wchar_t* argument) {
    std::wstring q = L"\"";
    for (const wchar_t* c = argument; *c != L'\0'; ++c) {
        if (*c == L'"') q += L'\\';
        q += *c;
    }
    return q + L"\"";
}

int say(HANDLE stream, const std::string& text, int status) {
    DWORD written = 0;
    WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (argc < 4) return say(err, "usage: console_interrupt FILE N COMMAND [ARGUMENTS...]\n", 2);
    const std::size_t wanted_lines = std::wcstoul(argv[2], nullptr, 10);
    std::wstring line;
    for (int k = 3; k < argc; ++k) line += (k > 3 ? L" " : L"") + quoted(argv[k]);

    // A console of our own, so that there is a console to send Ctrl-C on.
    FreeConsole();
    if (!AllocConsole()) return say(err, "console_interrupt: no console could be made\n", 2);
    SetConsoleCtrlHandler(keep_running, TRUE);
    for (HANDLE h : {out, err}) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
        return say(err, "console_interrupt: the command could not be started\n", 2);
    }
    // At most a minute for the lines to appear.
    for (int waited_ms = 0; lines_in(argv[1]) < wanted_lines; waited_ms += 20) {
        if (WaitForSingleObject(child.hProcess, 20) == WAIT_OBJECT_0) {
            return say(err, "console_interrupt: the command ended before it was interrupted\n", 2);
        }
        if (waited_ms > 60000) {
            TerminateProcess(child.hProcess, 9);
            return say(err, "console_interrupt: the file never got its lines\n", 2);
        }
    }
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return say(err, "console_interrupt: Ctrl-C not sent\n", 2);
    if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 9);
        return say(err, "console_interrupt: the command did not stop within a minute of Ctrl-C\n", 2);
    }
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    return static_cast<int>(status);
}

// Holds a file open the way another program does (an editor or a viewer)
// while a command runs: opens FILE for reading and writing with the given
// sharing, runs the command with this program's standard streams, then
// closes the file and exits with the command's exit status.
//   hold_file SHARING FILE COMMAND [ARGUMENTS...]
// SHARING is "none" or the letters of what others may do: r (read),
// w (write), d (delete or rename), e.g. "rw".
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

std::wstring quoted(const wchar_t* argument) {
    std::wstring q = L"\"";
    for (const wchar_t* c = argument; *c != L'\0'; ++c) {
        if (*c == L'"') q += L'\\';
        q += *c;
    }
    return q + L"\"";
}

int say(const char* text, int status) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) return say("usage: hold_file SHARING FILE COMMAND [ARGUMENTS...]\n", 2);
    DWORD share = 0;
    if (std::wcscmp(argv[1], L"none") != 0) {
        for (const wchar_t* c = argv[1]; *c != L'\0'; ++c) {
            switch (*c) {
                case L'r': share |= FILE_SHARE_READ; break;
                case L'w': share |= FILE_SHARE_WRITE; break;
                case L'd': share |= FILE_SHARE_DELETE; break;
                default: return say("hold_file: SHARING is none or letters of r, w, d\n", 2);
            }
        }
    }
    const HANDLE held = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return say("hold_file: cannot open the file to hold\n", 2);
    std::wstring line;
    for (int k = 3; k < argc; ++k) line += (k > 3 ? L" " : L"") + quoted(argv[k]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        return say("hold_file: cannot start the command\n", 2);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(held);
    return static_cast<int>(status);
}

#include "no_windows.hpp"

#include <windows.h>

#include <string>

namespace mppt::platform {

namespace {

// user32 is loaded here, at run time: the bench itself needs none of it.
using SetHookFn = HHOOK(WINAPI*)(int, HOOKPROC, HINSTANCE, DWORD);
using CallNextFn = LRESULT(WINAPI*)(HHOOK, int, WPARAM, LPARAM);
CallNextFn g_call_next = nullptr;
bool g_said = false;

constexpr WORD kDialogClassAtom = 32770;  // "#32770", the class of dialogs and message boxes

std::string utf8(const wchar_t* text) {
    if (text == nullptr || IS_INTRESOURCE(text)) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void say_once(const CREATESTRUCTW& window, bool dialog) {
    if (g_said) return;
    g_said = true;
    const std::string title = utf8(window.lpszName);
    // A message box's caption is set after its window is made, so it may be empty here.
    const std::string text = std::string("mppt_bench: warning: the plug-in tried to open ") +
                             (dialog ? "a message box" : "a window") + (title.empty() ? "" : " ('" + title + "')") +
                             "; a run has no one to answer it, so it was not shown (the plug-in's call to open it "
                             "returned at once) and the run went on; a plug-in must not wait for a user\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

LRESULT CALLBACK refuse_window(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_CREATEWND) {
        const CREATESTRUCTW& window = *reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
        const bool dialog =
            IS_INTRESOURCE(window.lpszClass) && LOWORD(reinterpret_cast<ULONG_PTR>(window.lpszClass)) == kDialogClassAtom;
        // Hidden and message-only windows (a library's own plumbing) are let be.
        const bool top_level = window.hwndParent == nullptr;
        if (dialog || (top_level && (window.style & WS_VISIBLE) != 0)) {
            say_once(window, dialog);
            return 1;  // not created
        }
    }
    return g_call_next(nullptr, code, wparam, lparam);
}

}  // namespace

void refuse_windows_in_this_thread() noexcept {
    const HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (user32 == nullptr) return;
    const auto set_hook = reinterpret_cast<SetHookFn>(reinterpret_cast<void*>(GetProcAddress(user32, "SetWindowsHookExW")));
    g_call_next = reinterpret_cast<CallNextFn>(reinterpret_cast<void*>(GetProcAddress(user32, "CallNextHookEx")));
    if (set_hook == nullptr || g_call_next == nullptr) return;
    set_hook(WH_CBT, refuse_window, nullptr, GetCurrentThreadId());
}

}  // namespace mppt::platform

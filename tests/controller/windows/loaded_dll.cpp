#include "loaded_dll.hpp"

#include <atomic>
#include <vector>

namespace mppt::windows {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : L"";
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    // Some texts have a placeholder for the file name ("... for %1."); the
    // caller's message names the file already.
    for (std::size_t at = text.find(L"%1"); at != std::wstring::npos; at = text.find(L"%1")) {
        text.replace(at, 2, L"this file");
    }
    return "error " + std::to_string(code) + (text.empty() ? "" : ": " + utf8(text));
}

LoadedDll::LoadedDll(const std::wstring& path) : path_(path) {
    // A path that names no file would make LoadLibraryW search elsewhere;
    // a host loads the file it was given or nothing.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        throw DllError("plug-in '" + utf8(path) + "' does not exist; give the path of a built DLL");
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw DllError("plug-in '" + utf8(path) + "' is a folder; give the path of the DLL itself");
    }
    module_ = LoadLibraryW(path.c_str());
    if (module_ == nullptr) {
        throw DllError("cannot load plug-in '" + utf8(path) + "' (" + system_message(GetLastError()) +
                       "); give a DLL built for this platform and bitness");
    }
    FARPROC symbol = GetProcAddress(module_, "simuser");
    if (symbol == nullptr) {
        unload();
        throw DllError("plug-in '" + utf8(path) + "' does not export 'simuser'; it is not a controller plug-in");
    }
    // FARPROC to the declared type: the cast a Windows host makes.
    simuser_ = reinterpret_cast<simuser_fn>(reinterpret_cast<void (*)()>(symbol));
}

LoadedDll::~LoadedDll() { unload(); }

void LoadedDll::unload() noexcept {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
    simuser_ = nullptr;
}

namespace {

std::wstring temporary_folder() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) {
        throw DllError("cannot find the temporary folder (" + system_message(GetLastError()) + ")");
    }
    return std::wstring(buffer.data(), length);
}

}  // namespace

DllCopy::DllCopy(const std::wstring& original) {
    static std::atomic<int> counter{0};
    path_ = temporary_folder() + L"mppt_controller_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(counter++) + L".dll";
    if (!CopyFileW(original.c_str(), path_.c_str(), FALSE)) {
        throw DllError("cannot copy '" + utf8(original) + "' to '" + utf8(path_) + "' (" +
                       system_message(GetLastError()) + ")");
    }
}

DllCopy::~DllCopy() { DeleteFileW(path_.c_str()); }

}  // namespace mppt::windows

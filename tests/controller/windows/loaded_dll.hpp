#pragma once

// A DLL loaded the way a Windows host loads a plug-in: LoadLibraryW by path,
// simuser resolved with GetProcAddress into the host's declared pointer type,
// FreeLibrary when done.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdexcept>
#include <string>

#include "plugin/simuser.h"

namespace mppt::windows {

// Raised when a DLL cannot be used; the message says what and what to do.
class DllError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string utf8(const std::wstring& text);

// The text of a Windows error code, for messages.
std::string system_message(DWORD code);

class LoadedDll {
public:
    explicit LoadedDll(const std::wstring& path);
    ~LoadedDll();
    LoadedDll(const LoadedDll&) = delete;
    LoadedDll& operator=(const LoadedDll&) = delete;

    simuser_fn simuser() const noexcept { return simuser_; }
    HMODULE module() const noexcept { return module_; }
    const std::wstring& path() const noexcept { return path_; }

    // FreeLibrary now rather than at destruction.
    void unload() noexcept;

private:
    std::wstring path_;
    HMODULE module_ = nullptr;
    simuser_fn simuser_ = nullptr;
};

// A copy of a DLL under a unique name in the temporary folder, deleted again
// at destruction. Windows keeps one module per file name and process, so
// each copy is a separate library with its own state.
class DllCopy {
public:
    explicit DllCopy(const std::wstring& original);
    ~DllCopy();
    DllCopy(const DllCopy&) = delete;
    DllCopy& operator=(const DllCopy&) = delete;

    const std::wstring& path() const noexcept { return path_; }

private:
    std::wstring path_;
};

// A freshly loaded copy: its state is zero, as after a host's first load.
class FreshDll {
public:
    explicit FreshDll(const std::wstring& original) : copy_(original), dll_(copy_.path()) {}

    void operator()(double t, double* in, double* out) const { dll_.simuser()(t, 1e-6, in, out); }
    simuser_fn simuser() const noexcept { return dll_.simuser(); }
    HMODULE module() const noexcept { return dll_.module(); }
    const std::wstring& path() const noexcept { return copy_.path(); }

private:
    DllCopy copy_;  // declared first: the file must outlive the loaded module
    LoadedDll dll_;
};

}  // namespace mppt::windows

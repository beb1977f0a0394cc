#pragma once

// The behavioural checks a Windows host can make of the controller DLL: the
// table shared with the Linux suite (../host_cases.hpp) and the checks only
// Windows has.
#include <string>
#include <vector>

namespace mppt::windows {

class CheckContext {
public:
    explicit CheckContext(std::wstring dll) : dll_(std::move(dll)) {}

    // The DLL under test, as an absolute path.
    const std::wstring& plugin() const noexcept { return dll_; }

    void expect(bool ok, const std::string& what) {
        if (!ok) failures_.push_back(what);
    }
    // The same bits (any NaN matches any NaN).
    void expect_bits(double got, double want, const std::string& what);

    const std::vector<std::string>& failures() const noexcept { return failures_; }

private:
    std::wstring dll_;
    std::vector<std::string> failures_;
};

struct Check {
    const char* name;
    void (*run)(CheckContext&);
};

const std::vector<Check>& host_checks();

}  // namespace mppt::windows

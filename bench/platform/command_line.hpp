#pragma once

// The program's arguments as UTF-8. On POSIX they are main's argv as given;
// on Windows main's argv is in the ANSI code page, which cannot hold every
// letter of a path, so they are read anew from the system's UTF-16 command line.

#include <string>
#include <vector>

namespace mppt::platform {

// The arguments, the program's name first, as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// For a parser that takes main's form: pointers into `arguments`, which must
// outlive them, ended by a null pointer as argv is.
inline std::vector<char*> argv_of(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace mppt::platform

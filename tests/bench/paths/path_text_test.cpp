// A path from UTF-8 text and back, the same source natively and under Wine:
// the text survives the round trip, the path holds the letters the text
// spells (UTF-16 on Windows, the same bytes on POSIX), and a file made
// through such a path is found in its folder under that name.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "paths/path_text.hpp"
#include "platform/this_process.hpp"

namespace {

namespace fs = std::filesystem;
using mppt::paths::path_of_text;
using mppt::paths::text_of_path;

struct Spelling {
    std::string utf8;   // the text, as bytes
    std::wstring wide;  // the same letters as UTF-16, written out by hand
};

// ASCII, two-byte letters (é U+00E9, ü U+00FC, ë U+00EB), a three-byte one
// (中 U+4E2D), a four-byte one outside the BMP (𝄞 U+1D11E, a surrogate pair
// in UTF-16), spaces and folders.
const std::vector<Spelling> kSpellings = {
    {"results.csv", L"results.csv"},
    {"r\xc3\xa9sultats \xe4\xb8\xad.csv", L"r\u00e9sultats \u4e2d.csv"},
    {"Zo\xc3\xab/m\xc3\xbc"
     "de/\xf0\x9d\x84\x9e.json",
     L"Zo\u00eb/m\u00fcde/\U0001D11E.json"},
};

TEST(PathText, TextSurvivesTheRoundTripAndThePathHoldsItsLetters) {
    for (const Spelling& s : kSpellings) {
        SCOPED_TRACE(s.utf8);
        const fs::path p = path_of_text(s.utf8);
        EXPECT_EQ(text_of_path(p), s.utf8);
#ifdef _WIN32
        EXPECT_EQ(p.native(), s.wide);
        EXPECT_EQ(text_of_path(fs::path(s.wide)), s.utf8);
#else
        EXPECT_EQ(p.native(), s.utf8);  // POSIX names are bytes: copied unchanged
#endif
    }
}

TEST(PathText, FileMadeThroughThePathIsFoundUnderItsName) {
    const fs::path dir = fs::temp_directory_path() / path_of_text("mppt path text \xc3\xa9t\xc3\xa9 " +
                                                                  std::to_string(mppt::platform::process_id()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string name = "r\xc3\xa9sultats \xe4\xb8\xad.csv";
    {
        std::ofstream out(dir / path_of_text(name), std::ios::binary);
        out << "written";
    }
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) found.push_back(text_of_path(e.path().filename()));
    EXPECT_EQ(found, std::vector<std::string>{name});
    std::string read;
    {
        std::ifstream in(path_of_text(text_of_path(dir) + "/" + name), std::ios::binary);
        read.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }  // closed: Windows does not remove an open file
    EXPECT_EQ(read, "written");
    fs::remove_all(dir);
}

}  // namespace

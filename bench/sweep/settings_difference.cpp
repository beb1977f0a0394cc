#include "sweep/settings_difference.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

namespace mppt::sweep {

namespace {

std::vector<std::string> split_on(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size()) {
        parts.push_back(text.substr(from, at - from));
    }
    parts.push_back(text.substr(from));
    return parts;
}

}  // namespace

std::string settings_difference(const std::string& a, const std::string& b) {
    if (a == b) return "nothing";
    const std::vector<std::string> clauses_a = split_on(a, "; "), clauses_b = split_on(b, "; ");
    auto whole = [&] { return fmt::format("'{}' against '{}'", a, b); };
    if (clauses_a.size() != clauses_b.size()) return whole();
    std::vector<std::string> found;
    for (std::size_t c = 0; c < clauses_a.size(); ++c) {
        if (clauses_a[c] == clauses_b[c]) continue;
        const std::vector<std::string> wa = split_on(clauses_a[c], " "), wb = split_on(clauses_b[c], " ");
        const auto named =
            std::find_if(wa.begin(), wa.end(), [](const std::string& w) { return w.find('=') != std::string::npos; });
        if (wa.size() != wb.size() || named == wa.end()) {
            found.push_back(fmt::format("{} against {}", clauses_a[c], clauses_b[c]));
            continue;
        }
        const std::string clause_name = fmt::format("{}", fmt::join(wa.begin(), named, " "));
        std::string a_words, b_words;
        for (std::size_t w = 0; w < wa.size(); ++w) {
            if (wa[w] == wb[w] || wa[w].find('=') == std::string::npos) continue;
            // A unit follows its value as a word of its own.
            const bool unit = w + 1 < wa.size() && wa[w + 1].find('=') == std::string::npos;
            a_words += (a_words.empty() ? "" : " ") + wa[w] + (unit ? " " + wa[w + 1] : "");
            b_words += (b_words.empty() ? "" : " ") + wb[w] + (unit ? " " + wb[w + 1] : "");
        }
        if (a_words.empty()) {
            found.push_back(fmt::format("{} against {}", clauses_a[c], clauses_b[c]));
        } else {
            found.push_back(
                fmt::format("{}{}{} against {}", clause_name, clause_name.empty() ? "" : " ", a_words, b_words));
        }
    }
    if (found.empty()) return whole();
    return fmt::format("{}", fmt::join(found, "; "));
}

}  // namespace mppt::sweep

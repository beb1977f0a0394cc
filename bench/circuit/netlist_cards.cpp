/*
 * Reads a netlist file into a flat list of cards. read_cards runs a CardReader on the top file;
 * read loads its lines, joins them into cards, keeps one .lib section when one is asked for, and
 * recurses into .include and two-argument .lib cards where they stand, so included cards appear in
 * place of the card that named them. open_ holds the chain of files still being read, which
 * catches cycles. tokens_of then splits one card's text into lower-cased words, punctuation tokens
 * and braced expressions.
 */
#include "circuit/netlist_cards.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

#include "circuit/netlist_error.hpp"
#include "paths/path_text.hpp"

namespace mppt::circuit {

namespace {

namespace fs = std::filesystem;

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Only spaces and tabs count as blanks; an all-blank string gives "".
std::string trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    const std::size_t last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// The line without its trailing comment (';' anywhere, '$' after a blank or at the start).
std::string without_inline_comment(const std::string& line) {
    // ';' ends the line wherever it stands, but '$' only at the start or after a blank, so a '$'
    // inside a word is kept.
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] == ';') return line.substr(0, k);
        if (line[k] == '$' && (k == 0 || line[k - 1] == ' ' || line[k - 1] == '\t')) return line.substr(0, k);
    }
    return line;
}

std::vector<std::string> lines_of(const fs::path& file, const std::string& named_at) {
    // Read in binary with a trailing '\r' removed, so a file with CRLF endings gives the same
    // lines.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw NetlistError(named_at + paths::text_of_path(file) + ": cannot be read");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The first word of a card, lower case.
std::string keyword_of(const std::string& text) {
    const std::string t = trimmed(text);
    return lower(t.substr(0, t.find_first_of(" \t")));
}

// The words after the keyword (".include", ".lib"), a quoted one kept whole.
std::vector<std::string> arguments_of(const std::string& text) {
    std::string rest = trimmed(text);
    // Drops the keyword; min keeps substr in range for a card that has no blank.
    rest = trimmed(rest.substr(std::min(rest.size(), rest.find_first_of(" \t"))));
    std::vector<std::string> out;
    for (std::size_t k = 0; k < rest.size();) {
        if (rest[k] == ' ' || rest[k] == '\t') {
            ++k;
            continue;
        }
        // A quote opens a word that runs to the same quote character; an unclosed quote takes the
        // rest of the text.
        if (rest[k] == '"' || rest[k] == '\'') {
            const std::size_t close = rest.find(rest[k], k + 1);
            out.push_back(rest.substr(k + 1, close == std::string::npos ? std::string::npos : close - k - 1));
            k = close == std::string::npos ? rest.size() : close + 1;
            continue;
        }
        const std::size_t end = std::min(rest.size(), rest.find_first_of(" \t", k));
        out.push_back(rest.substr(k, end - k));
        k = end;
    }
    return out;
}

class CardReader {
public:
    explicit CardReader(NetlistCards& out) : out_(out) {}

    // The cards of `file` (of its library section `section` when not empty),
    // appended to the output with what they include read in.
    void read(const fs::path& file, const std::string& section, const std::string& named_at, bool top) {
        // The key joins the canonical path with the section, so the same file read for another
        // section is not a cycle, and a file read again after an earlier read has finished is
        // allowed. Only nesting into a file still open throws. When canonicalisation fails, the
        // path as given is used.
        std::error_code ec;
        const fs::path identity = fs::weakly_canonical(file, ec);
        const std::string key = paths::text_of_path(ec ? file : identity) + "\n" + section;
        if (std::find(open_.begin(), open_.end(), key) != open_.end()) {
            throw NetlistError(named_at + paths::text_of_path(file) +
                               " is already being read (it includes itself through the files that include it); "
                               "remove the cycle");
        }
        const std::vector<std::string> lines = lines_of(file, named_at);
        const std::string name = paths::text_of_path(file);
        // Only the top file sets the output's file, lines and title. Its first line is the title,
        // which is why joined starts at index 1 for it.
        if (top) {
            if (lines.empty()) throw NetlistError("netlist " + name + ": the file is empty");
            out_.file = name;
            out_.lines = lines;
            out_.title = lines.front();
        }
        std::vector<Card> cards = joined(name, lines, top ? 1 : 0);
        if (!section.empty()) cards = section_of(cards, section, named_at + name);
        // Pushed after the section is cut out and popped once all its cards are handled, so every
        // recursive read sees the full chain.
        open_.push_back(key);
        for (Card& card : cards) {
            const std::string keyword = keyword_of(card.text);
            if (keyword == ".include" || keyword == ".inc") {
                const std::vector<std::string> a = arguments_of(card.text);
                if (a.size() != 1) throw NetlistError(at(card.where) + keyword + " takes one file name");
                read(relative_to(file, a[0]), "", at(card.where) + keyword + " ", false);
            } else if (keyword == ".lib" && arguments_of(card.text).size() == 2) {
                const std::vector<std::string> a = arguments_of(card.text);
                read(relative_to(file, a[0]), lower(a[1]), at(card.where) + ".lib ", false);
            } else {
                out_.cards.push_back(std::move(card));
            }
        }
        open_.pop_back();
    }

private:
    static fs::path relative_to(const fs::path& including, const std::string& name) {
        const fs::path p = paths::path_of_text(name);
        // A relative name resolves against the including file's directory, not the working
        // directory.
        return p.is_absolute() ? p : including.parent_path() / p;
    }

    // The lines from `first` as cards: comments out, continuations joined, up to .end.
    static std::vector<Card> joined(const std::string& file, const std::vector<std::string>& lines, std::size_t first) {
        std::vector<Card> cards;
        for (std::size_t k = first; k < lines.size(); ++k) {
            const int line = static_cast<int>(k + 1);
            const std::string text = trimmed(without_inline_comment(lines[k]));
            // Comment lines are dropped before the '+' test, so a continuation may follow comment
            // lines.
            if (text.empty() || text[0] == '*') continue;
            if (text[0] == '+') {
                if (cards.empty()) {
                    throw NetlistError(file + ":" + std::to_string(line) +
                                       ": a '+' continuation line with no card before it to continue");
                }
                // The continuation without its '+' is appended after one blank; 'r1 a b' followed
                // by '+ 10' gives 'r1 a b 10'.
                cards.back().text.append(1, ' ').append(text, 1, std::string::npos);
                continue;
            }
            // Reading stops at .end, and the lines after it may only be blank or comments.
            if (keyword_of(text) == ".end") {
                for (std::size_t j = k + 1; j < lines.size(); ++j) {
                    const std::string after = trimmed(without_inline_comment(lines[j]));
                    if (!after.empty() && after[0] != '*') {
                        throw NetlistError(file + ":" + std::to_string(j + 1) + ": text after .end (line " +
                                           std::to_string(line) + "); remove it, or the .end");
                    }
                }
                break;
            }
            cards.push_back({{file, line}, text});
        }
        return cards;
    }

    // The cards between `.lib SECTION` and its `.endl`.
    static std::vector<Card> section_of(const std::vector<Card>& cards, const std::string& section,
                                        const std::string& what) {
        std::vector<Card> out;
        bool inside = false, found = false;
        for (const Card& card : cards) {
            const std::string keyword = keyword_of(card.text);
            const std::vector<std::string> a = arguments_of(card.text);
            // Matching uses the lowered section name. Cards outside the section are dropped, and a
            // later .lib of the same name after .endl starts collecting again.
            if (!inside && keyword == ".lib" && a.size() == 1 && lower(a[0]) == section) {
                inside = found = true;
            } else if (inside && keyword == ".endl") {
                inside = false;
            } else if (inside) {
                out.push_back(card);
            }
        }
        if (!found) throw NetlistError(what + ": has no section '" + section + "' (.lib " + section + " ... .endl)");
        return out;
    }

    NetlistCards& out_;
    // Each key is a canonical path and a section joined by a newline.
    std::vector<std::string> open_;  // the files being read, outermost first
};

}  // namespace

NetlistCards read_cards(const std::filesystem::path& file) {
    NetlistCards out;
    CardReader(out).read(file, "", "netlist ", true);
    return out;
}

// Blanks and commas separate words, '(', ')' and '=' are tokens of their own, and everything is
// lower-cased. For example 'V1 In 0 PULSE(0, 5)' gives v1, in, 0, pulse, (, 0, 5, ).
std::vector<std::string> tokens_of(const Card& card) {
    std::vector<std::string> out;
    const std::string& s = card.text;
    std::string word;
    const auto flush = [&] {
        if (!word.empty()) out.push_back(lower(word));
        word.clear();
    };
    for (std::size_t k = 0; k < s.size(); ++k) {
        const char c = s[k];
        if (c == ' ' || c == '\t' || c == ',') {
            flush();
        } else if (c == '(' || c == ')' || c == '=') {
            flush();
            out.emplace_back(1, c);
        } else if (c == '{' || c == '\'') {
            flush();
            std::size_t end = k + 1;
            if (c == '\'') {
                end = s.find('\'', k + 1);
            } else {
                for (int depth = 1; end < s.size(); ++end) {
                    if (s[end] == '{') ++depth;
                    if (s[end] == '}' && --depth == 0) break;
                }
            }
            // find gives npos for an unclosed quote, and the brace loop ends at s.size(), so
            // either case lands here.
            if (end == std::string::npos || end >= s.size()) {
                throw NetlistError(at(card.where) + "an expression opened with " + std::string(1, c) +
                                   " is not closed");
            }
            std::string expression(1, '{');
            expression.append(lower(s.substr(k + 1, end - k - 1))).append(1, '}');
            out.push_back(std::move(expression));
            k = end;
        } else {
            word += c;
        }
    }
    flush();
    return out;
}

}  // namespace mppt::circuit

#pragma once

// A netlist's text as SPICE cards: the title (the top file's first line),
// comments ('*' lines, and what follows ';' or a '$' after a blank) left
// out, '+' continuation lines joined to their card, .include files and
// .lib sections read in where they are named (paths relative to the file
// that names them; a file that includes itself, directly or not, is
// refused), and nothing after .end. Then each card's tokens.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "circuit/circuit.hpp"

namespace mppt::circuit {

struct Card {
    SourceLine where;  // the card's first line
    std::string text;  // continuation lines joined, comments removed, as written (case kept)
};

struct NetlistCards {
    std::string file;                // the top file, as text for messages
    std::vector<std::string> lines;  // the top file's lines as written (for the mapping line)
    std::string title;
    std::vector<Card> cards;  // after the title, includes read in
};

// Reads the file and what it includes. Throws NetlistError ("FILE:LINE: ...")
// for a file that cannot be read, an include cycle, a '+' line with no card
// before it, a library section not found, text after .end.
NetlistCards read_cards(const std::filesystem::path& file);

// A card's tokens, lower case: blanks and commas separate; '(' ')' and '='
// are tokens of their own; a {braced expression} or 'quoted expression' is
// one token, written {...}. Throws NetlistError for an unbalanced brace or quote.
std::vector<std::string> tokens_of(const Card& card);

}  // namespace mppt::circuit

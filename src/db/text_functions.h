// The SQL functions of our own that every connection of the process knows.
#pragma once

#include <string>
#include <string_view>

namespace db {

// The text lower-cased as the page lower-cases text: the full Unicode rule, independent of any
// locale ("İ" becomes "i" with a combining dot above, a final "Σ" becomes "ς"), each byte outside a
// well-formed UTF-8 sequence read as U+FFFD, as the page receives it.
std::string lower_case(std::string_view text);

// Makes our own SQL function known to every connection the process opens from then on:
// lower_contains(text, part) is 1 when lower_case(text) holds `part`, 0 when not, and null when
// either is null; a search of the page ignores case by it exactly as the page would. SQLite's own
// lower() folds ASCII letters only, and stays so. Called before a database is opened.
void register_text_functions();

}  // namespace db

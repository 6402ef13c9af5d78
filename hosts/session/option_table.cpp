/*
 * Reads a command line against a table of options and prints the help made from the same table.
 * parse looks each word up with find and hands its value to the row's take; the ending words, such
 * as --help, print their text and stop it.
 */
#include "hosts/session/option_table.h"

#include <algorithm>
#include <cstdio>

#include "hosts/session/script.h"

namespace hosts::session {

const OptionRow* OptionTable::find(std::string_view name) const {
    for (const OptionRow& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

bool OptionTable::ends(std::string_view word) const {
    return word == "--help" || word == "--version" || (shortHelp && word == "-h");
}

void OptionTable::sayEnding(std::string_view word) const {
    std::string text = word == "--version" ? version + "\n" : usage + "\n" + list();
    std::fputs(text.c_str(), stdout);
}

// Rows act as their words are met, so the options before a bad word have already been taken when
// UsageError is thrown.
TakenOptions OptionTable::parse(int argc, char** argv, int first) const {
    auto unknownWord = [&](std::string_view word) {
        return unknown ? unknown(word) : "unknown option " + quotedText(word);
    };
    auto missingValue = [&](std::string_view option) {
        return missing ? missing(option) : quotedText(option) + ": missing its value";
    };
    TakenOptions taken;
    for (int i = first; i < argc; ++i) {
        std::string_view word = argv[i];
        if (ends(word)) {
            sayEnding(word);
            taken.names.push_back(word);
            taken.ended = true;
            break;
        }
        // Comes before the lookup, so with valueFirst a last word is reported as missing its value
        // even if no row has that name.
        if (valueFirst && i + 1 >= argc) throw UsageError{missingValue(word)};
        const OptionRow* row = find(word);
        // The operand handler gets every word no row names, a mistyped option included.
        if (!row && operand) {
            operand(word);
            continue;
        }
        if (!row) throw UsageError{unknownWord(word)};
        std::string_view value;
        if (!row->value.empty()) {
            if (i + 1 >= argc) throw UsageError{missingValue(word)};
            // The next word is the value whatever it looks like, even --help.
            value = argv[++i];
        }
        taken.names.push_back(row->name);
        row->take(value);
    }
    return taken;
}

// Unlike parse, looks at every word after the program's name, also one that parse would take as a
// value.
bool OptionTable::takeEnding(int argc, char** argv) const {
    for (int i = 1; i < argc; ++i)
        if (ends(argv[i])) {
            sayEnding(argv[i]);
            return true;
        }
    return false;
}

std::string OptionTable::list() const {
    struct Line {
        std::string left;
        std::string_view help;
    };
    std::vector<Line> lines;
    for (const OptionRow& row : rows)
        lines.push_back({std::string(row.name) + (row.value.empty() ? "" : " " + std::string(row.value)), row.help});
    lines.push_back({"--help", "this text"});
    if (shortHelp) lines.push_back({"-h", "the same"});
    lines.push_back({"--version", "the program's version"});
    // The help lines line up past the longest option, within reason.
    constexpr std::size_t kMostIndent = 28;
    std::size_t width = 0;
    for (const Line& line : lines) width = std::max(width, line.left.size());
    width = std::min(width, kMostIndent);
    std::string text = "options:\n";
    for (const Line& line : lines) {
        std::string left = "  " + line.left;
        // With a longest option of 20 the help starts at column 24: two spaces, the option, two
        // more. One longer than kMostIndent only pushes out its own help.
        left.resize(std::max(left.size() + 2, width + 4), ' ');
        text += left + std::string(line.help) + "\n";
    }
    return text;
}

}  // namespace hosts::session

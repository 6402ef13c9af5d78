#include "hosts/session/option_table.h"

#include <algorithm>

#include "hosts/session/script.h"

namespace hosts::session {

const OptionRow* OptionTable::find(std::string_view name) const {
    for (const OptionRow& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

std::vector<std::string_view> OptionTable::parse(int argc, char** argv, int first) const {
    auto unknownWord = [&](std::string_view word) {
        return unknown ? unknown(word) : "unknown option " + quotedText(word);
    };
    auto missingValue = [&](std::string_view option) {
        return missing ? missing(option) : quotedText(option) + ": missing its value";
    };
    std::vector<std::string_view> taken;
    for (int i = first; i < argc; ++i) {
        std::string_view word = argv[i];
        if (valueFirst && i + 1 >= argc) throw UsageError{missingValue(word)};
        const OptionRow* row = find(word);
        if (!row) throw UsageError{unknownWord(word)};
        std::string_view value;
        if (!row->value.empty()) {
            if (i + 1 >= argc) throw UsageError{missingValue(word)};
            value = argv[++i];
        }
        taken.push_back(row->name);
        row->take(value);
        if (row->ends) break;
    }
    return taken;
}

const OptionRow* OptionTable::takeEnding(int argc, char** argv) const {
    for (int i = 1; i < argc; ++i)
        if (const OptionRow* row = find(argv[i]); row && row->ends) {
            row->take({});
            return row;
        }
    return nullptr;
}

std::string OptionTable::list() const {
    // The help lines line up past the longest option, within reason.
    constexpr std::size_t kMostIndent = 28;
    std::size_t width = 0;
    for (const OptionRow& row : rows)
        width = std::max(width, row.name.size() + (row.value.empty() ? 0 : row.value.size() + 1));
    width = std::min(width, kMostIndent);
    std::string text = "options:\n";
    for (const OptionRow& row : rows) {
        std::string left = "  " + std::string(row.name);
        if (!row.value.empty()) left += " " + std::string(row.value);
        left.resize(std::max(left.size() + 2, width + 4), ' ');
        text += left + std::string(row.help) + "\n";
    }
    return text;
}

}  // namespace hosts::session

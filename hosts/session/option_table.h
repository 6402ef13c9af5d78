// A program's command line as one table: a row for each option, with what
// its value is, a line of help and what taking it does. The same rows read
// the command line, list the options under --help and so give the man
// pages' check the options the program takes.
//
// Words are taken in the order given, each as it comes, so the first fault
// on the line is the one said, and an option given again overrides what it
// gave before (or, where its row keeps a list, adds to it). Only the forms
// the programs have always taken: an option and its value as two words (a
// value may start with a dash), a flag alone. No "--name=VALUE", no
// bundled short flags and no "--" end mark: each is refused as the unknown
// option it always was. (Debian's CLI11 takes all three, and says an
// unknown option only after every known one was taken, so it is not used.)
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/session/output_check.h"

namespace hosts::session {

struct OptionRow {
    std::string_view name;  // as typed: "--data"
    std::string_view value;  // what its value is, for the list ("DIR"); empty for a flag
    std::string_view help;  // one line; "for tests" in it keeps the option out of the man page
    // Takes the option (a flag's value is empty); a refusal throws UsageError.
    std::function<void(std::string_view value)> take;
};

struct TakenOptions {
    std::vector<std::string_view> names;  // in order
    bool ended = false;  // by --help or --version, which said their piece
};

struct OptionTable {
    // The usage, written by hand: --help prints it and then the rows.
    std::string usage;
    // --version's line: the program's name and version.
    std::string version;
    bool shortHelp = false;  // -h as well as --help
    std::vector<OptionRow> rows;
    // The refusal of a word no row names, and of an option given last
    // without its value, in the program's own words (unset: the headless
    // host's, `unknown option "WORD"` and `"OPTION": missing its value`).
    std::function<std::string(std::string_view word)> unknown;
    std::function<std::string(std::string_view option)> missing;
    // A word no row names, for a program that takes words beside its
    // options (its operands), in order; unset, such a word is refused.
    std::function<void(std::string_view word)> operand;
    // Every option takes a value, and one given last is refused for that
    // before its name is looked up.
    bool valueFirst = false;

    const OptionRow* find(std::string_view name) const;
    // --help, -h (with shortHelp) or --version: it ends the command line.
    bool ends(std::string_view word) const;
    // Takes argv[first], argv[first + 1], ... by the rows, until the end or
    // a word that ends the line (said at once, and the last name taken).
    TakenOptions parse(int argc, char** argv, int first = 1) const;
    // Says the first word anywhere on the line that ends it, and whether
    // there was one: for a program whose --help and --version win wherever
    // they stand.
    bool takeEnding(int argc, char** argv) const;
    // "options:" and a line for each row, --help and --version last.
    std::string list() const;

private:
    void sayEnding(std::string_view word) const;
};

}  // namespace hosts::session

/*
 * Shifts the times in a key script line by line and swaps the typed name, passing lines without a
 * leading time through.
 */
#include "tests/support/table_games.h"

#include <sstream>

namespace table_games {

std::string retimed(const std::string& keys, int by, const std::string& name) {
    std::istringstream in(keys);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        auto space = line.find(' ');
        // The first space must end an unbroken run of digits: moved by 100, "575 tap Space"
        // becomes "675 tap Space".
        if (line.empty() || line[0] < '0' || line[0] > '9' || space == std::string::npos ||
            line.find_first_not_of("0123456789") != space) {
            out += line + "\n";
            continue;
        }
        std::string rest = line.substr(space + 1);
        if (rest.rfind("type ", 0) == 0) rest = "type " + name;
        out += std::to_string(std::stol(line.substr(0, space)) + by) + " " + rest + "\n";
    }
    return out;
}

}  // namespace table_games

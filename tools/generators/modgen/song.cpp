#include "tools/generators/modgen/song.h"

#include <charconv>
#include <sstream>

namespace modgen {

namespace {

// Finetune 0 of the player's period table: four octaves from C-1.
constexpr std::uint16_t kPeriods[48] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360,
                                        339, 320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143,
                                        135, 127, 120, 113, 107, 101, 95,  90,  85,  80,  75,  71,  67,  63,  60,  56};

// Splits at spaces and tabs outside quotes. A closing quote ends a word, even an empty one, and
// text in front of an opening quote joins it: notes="C5/0.1 E5/0.1" is the single word
// notes=C5/0.1 E5/0.1.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            if (!quoted) out.push_back(current), current.clear();
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (!current.empty()) out.push_back(current), current.clear();
        } else {
            current += c;
        }
    }
    if (quoted) throw SongError{0, "unclosed quote"};
    if (!current.empty()) out.push_back(current);
    return out;
}

// The whole text must be a decimal number. from_chars skips no spaces and stops at the first
// non-digit, so "12x" fails the end test, while "08" reads as 8.
int number(std::string_view text, int low, int high, const char* what) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        throw SongError{0, std::string(what) + " must be " + std::to_string(low) + ".." + std::to_string(high) +
                               ", not \"" + std::string(text) + "\""};
    return value;
}

// One cell: "C-3 01 C40", with "---", ".." and "..." for nothing.
Cell parseCell(std::string_view text) {
    auto parts = words(text);
    if (parts.size() != 3) throw SongError{0, "a cell is note, instrument and effect: \"" + std::string(text) + "\""};
    // The fields start at 0, which is how a module says "nothing", so ".." and "..." need no
    // assignment.
    Cell cell;
    cell.period = periodOf(parts[0]);
    if (parts[1] != "..") cell.sample = static_cast<std::uint8_t>(number(parts[1], 1, kSlots, "an instrument"));
    if (parts[2] != "...") {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), value, 16);
        if (parts[2].size() != 3 || ec != std::errc{} || end != parts[2].data() + 3)
            throw SongError{0, "an effect is three hex digits: \"" + parts[2] + "\""};
        // The first digit is the effect and the other two its parameter: C40 gives 0xC and 0x40.
        cell.effect = static_cast<std::uint8_t>(value >> 8);
        cell.param = static_cast<std::uint8_t>(value & 0xFF);
    }
    return cell;
}

}  // namespace

std::uint16_t periodOf(std::string_view note) {
    if (note == "---") return 0;
    static constexpr std::string_view names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                   "F#", "G-", "G#", "A-", "A#", "B-"};
    // The octave picks a group of twelve and the name a place in it: C-3 is index 12 * 2 + 0 = 24,
    // period 214; A-2 is 12 * 1 + 9 = 21, period 254.
    if (note.size() == 3 && note[2] >= '1' && note[2] <= '4')
        for (int n = 0; n < 12; ++n)
            if (note.substr(0, 2) == names[n]) return kPeriods[12 * (note[2] - '1') + n];
    throw SongError{0, "not a note (C-1..B-4): \"" + std::string(note) + "\""};
}

Song parseSong(std::string_view text) {
    Song song;
    std::istringstream in{std::string(text)};
    std::string line;
    int lineNo = 0;
    Pattern* pattern = nullptr;
    try {
        while (std::getline(in, line)) {
            ++lineNo;
            // A comment starts with a '#' that follows a space (C#3 is a note).
            for (std::size_t i = 0; i < line.size(); ++i)
                if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
                    line.erase(i);
                    break;
                }
            auto parts = words(line);
            if (parts.empty()) continue;
            const std::string& head = parts[0];
            if (head == "title") {
                if (parts.size() != 2) throw SongError{0, "title \"TEXT\""};
                song.title = parts[1];
            } else if (head == "order") {
                // Entries are appended, so a long order list can be spread over several order
                // lines.
                for (std::size_t i = 1; i < parts.size(); ++i)
                    song.order.push_back(number(parts[i], 0, 63, "a pattern"));
            } else if (head == "instrument") {
                if (parts.size() < 4) throw SongError{0, "instrument SLOT \"NAME\" KIND key=value..."};
                Instrument instrument;
                instrument.slot = number(parts[1], 1, kSlots, "an instrument slot");
                instrument.name = parts[2];
                instrument.kind = parts[3];
                // Kept because the parameters are judged later, in synthesise, when the text is no
                // longer at hand.
                instrument.line = lineNo;
                for (std::size_t i = 4; i < parts.size(); ++i) {
                    auto eq = parts[i].find('=');
                    if (eq == std::string::npos || eq == 0)
                        throw SongError{0, "expected key=value: \"" + parts[i] + "\""};
                    // The split is at the first '=', and a repeated key keeps its last value.
                    instrument.params[parts[i].substr(0, eq)] = parts[i].substr(eq + 1);
                }
                // The slot is the instrument's index in the module's sample table, so two
                // instruments cannot share one.
                for (const auto& other : song.instruments)
                    if (other.slot == instrument.slot) throw SongError{0, "instrument slot given twice"};
                song.instruments.push_back(std::move(instrument));
            } else if (head == "pattern") {
                if (parts.size() != 2) throw SongError{0, "pattern NUMBER"};
                auto n = static_cast<std::size_t>(number(parts[1], 0, 63, "a pattern"));
                // Numbers skipped on the way become empty patterns.
                if (song.patterns.size() <= n) song.patterns.resize(n + 1);
                // resize may move the patterns, so the pointer is taken afresh after it. A number
                // met before selects the same pattern again, and its rows can be continued.
                pattern = &song.patterns[n];
            } else if (head.size() == 2 && head[0] >= '0' && head[0] <= '9') {
                if (!pattern) throw SongError{0, "a row before any pattern"};
                int row = number(head, 0, kRows - 1, "a row");
                // Cells are cut from the raw line at '|', not from parts, so that parseCell can
                // tell which words belong together.
                std::string_view rest = std::string_view(line).substr(line.find(head) + 2);
                int channel = 0;
                for (std::size_t start = 0; start <= rest.size(); ++channel) {
                    std::size_t bar = rest.find('|', start);
                    std::string_view cell = rest.substr(start, bar == std::string_view::npos ? rest.npos : bar - start);
                    // This has to precede the store below, where a fifth cell would index past the
                    // row.
                    if (channel >= kChannels) throw SongError{0, "more than four channels"};
                    pattern->rows[row][channel] = parseCell(cell);
                    if (bar == std::string_view::npos) break;
                    start = bar + 1;
                }
                // The break after the last cell skips the increment, so four cells leave channel
                // at 3.
                if (channel != kChannels - 1) throw SongError{0, "a row has four cells"};
            } else {
                throw SongError{0, "unknown line \"" + head + "\""};
            }
        }
    } catch (SongError& e) {
        // Caught by reference, so that the bare throw passes on the error with its line filled in.
        e.line = lineNo;
        throw;
    }
    // Checked at the end because an order line may come before the patterns it names; the line
    // reported is therefore the last one read.
    if (song.order.empty() || song.order.size() > 128) throw SongError{lineNo, "the order list has 1..128 entries"};
    for (int p : song.order)
        if (static_cast<std::size_t>(p) >= song.patterns.size())
            throw SongError{lineNo, "the order list names pattern " + std::to_string(p) + ", which is not written"};
    return song;
}

}  // namespace modgen

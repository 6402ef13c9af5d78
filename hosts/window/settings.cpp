/*
 * Turns the settings text into a PlayerSettings and back, and edits that text in place. Parsing
 * goes line by line into one result, where a later good line replaces an earlier one and a bad
 * line leaves only a warning with its number. Those numbers let a warning be written back as a
 * comment under its line. A change of settings replaces just the value inside the existing text,
 * using the parser itself to judge which lines count, while a full text with explanations is built
 * from the settings alone. All of it works on strings; reading and writing the file is left to the
 * caller.
 */
#include "hosts/window/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "hosts/session/script.h"
#include "hosts/table/table_client.h"

namespace hosts::window {

namespace {

// A carriage return counts as blank, so a file with CRLF line ends parses like one with plain line
// ends. A string of blanks alone gives an empty one.
std::string trimmed(std::string s) {
    auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The match is exact and case-sensitive: "Yes" or "1" gives nullopt, which the caller turns into a
// warning.
std::optional<bool> yesNo(const std::string& v) {
    if (v == "yes" || v == "on" || v == "true") return true;
    if (v == "no" || v == "off" || v == "false") return false;
    return std::nullopt;
}

// Outside text in a warning, as every message of every program quotes it:
// 60 bytes at most, a control byte as \xNN.
std::string shown(const std::string& text) { return hosts::session::quotedText(text); }

}  // namespace

// Starts from the defaults of PlayerSettings, so a setting that is missing or has only bad lines
// keeps its default. A bad line after a good one doesn't undo the good one.
SettingsRead parseSettings(const std::string& text, const std::string& name) {
    SettingsRead out;
    PlayerSettings& s = out.settings;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        auto warn = [&](const std::string& what) {
            // The "name:number: " prefix is taken off again by sayWarnings, so the two must agree
            // on its form. Both vectors grow together: warningLines[i] belongs to warnings[i].
            out.warnings.push_back(name + ":" + std::to_string(number) + ": " + what + "; the line is left out");
            out.warningLines.push_back(number);
        };
        // The comment goes before the line is split, so no value can hold a '#', not even within
        // an address.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = trimmed(line);
        if (line.empty()) continue;
        auto equals = line.find('=');
        if (equals == std::string::npos) {
            warn("expected name = value, not " + shown(line));
            continue;
        }
        // Only the first '=' divides the line; later ones belong to the value. "key.up = ="
        // therefore names the key "=".
        std::string key = trimmed(line.substr(0, equals)), value = trimmed(line.substr(equals + 1));
        if (key == "fullscreen" || key == "pause-on-focus-loss") {
            auto v = yesNo(value);
            if (!v) {
                warn(key + " is yes or no, not " + shown(value));
                continue;
            }
            (key == "fullscreen" ? s.fullscreen : s.pauseOnFocusLoss) = *v;
        } else if (key == "scale") {
            auto m = scaleByName(value);
            if (!m) {
                warn("scale is sharp, square or stretch, not " + shown(value));
                continue;
            }
            s.scale = *m;
        } else if (key == "volume") {
            // from_chars takes no plus sign or leading blank, and an empty or overflowing number
            // sets ec. Comparing end with the end of the value rejects trailing text: "80%" stops
            // at the '%' and draws the warning.
            int v = -1;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
            if (ec != std::errc{} || end != value.data() + value.size() || v < 0 || v > 100) {
                warn("volume is a whole number from 0 to 100, not " + shown(value));
                continue;
            }
            s.volume = v;
        } else if (key == "table") {
            // An empty value is accepted unchecked and means none, so it also clears an address
            // from an earlier line.
            if (!value.empty())
                if (auto why = hosts::table::urlRefusal(value)) {
                    warn("table: " + *why);
                    continue;
                }
            s.table = value;
        } else if (key == "table-name") {
            if (!value.empty())
                if (auto why = hosts::table::nameRefusal(value)) {
                    warn("table-name: " + *why + ", not " + shown(value));
                    continue;
                }
            s.tableName = value;
        } else if (key.rfind("key.", 0) == 0) {
            // The index found here is used for both keys and keyLines, in the order of
            // kGameKeyNames: "key.up" leaves "up", which gives k = 2.
            std::string game = key.substr(4);
            std::size_t k = 0;
            while (k < kGameKeyNames.size() && game != kGameKeyNames[k]) ++k;
            if (k == kGameKeyNames.size()) {
                warn("no game key " + shown(game) + " (left, right, up, down, ctrl, enter, esc)");
                continue;
            }
            // Empty items are dropped, so "W, ,Space" gives W and Space. Whether such key names
            // exist isn't checked here; keyLines keeps the line number so that a later complaint
            // can point to it.
            std::vector<std::string> names;
            std::istringstream list(value);
            for (std::string one; std::getline(list, one, ',');)
                if (!(one = trimmed(one)).empty()) names.push_back(one);
            // A repeated line replaces the whole list instead of adding to it, and an empty value
            // leaves the game key without further keys.
            s.keys[k] = names;
            s.keyLines[k] = number;
        } else {
            warn("unknown setting " + shown(key));
        }
    }
    return out;
}

// Rebuilds the text line by line and puts the notes after the line they belong to. A number that
// matches no line is passed over. The notes begin with '#', so the parser skips them at the next
// reading.
std::string noteWarnings(const std::string& text, const std::vector<std::pair<int, std::string>>& warnings) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // Splits as std::getline does in parseSettings, with no extra line after a final line end, so
    // that index i is the parser's line i + 1.
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    bool endsInLineEnd = !text.empty() && text.back() == '\n';
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || endsInLineEnd) out += '\n';
        // The line keeps its '\r', which shows that a note under it should end in CRLF too.
        std::string eol = lines[i].size() && lines[i].back() == '\r' ? "\r\n" : "\n";
        for (const auto& [line, what] : warnings) {
            if (line != static_cast<int>(i) + 1) continue;
            std::string comment = "# plumpedal: " + what;
            bool said = false;  // on an earlier run: among the notes right under the line
            for (std::size_t k = i + 1; k < lines.size() && !said; ++k) {
                std::string next = lines[k];
                if (!next.empty() && next.back() == '\r') next.pop_back();
                // The search stops at the first line that isn't a note, so the same words further
                // down, under another line, don't count.
                if (next.rfind("# plumpedal: ", 0) != 0) break;
                said = next == comment;
            }
            if (said) continue;
            // A last line without a line end needs one first, or the note would be joined to the
            // setting itself.
            if (i + 1 == lines.size() && !endsInLineEnd) out += eol;
            out += comment + eol;
        }
    }
    return out;
}

namespace {

// Any key other than the first two gives the volume, so only the three keys listed in
// updateSettings may be passed.
std::string valueText(const PlayerSettings& s, const std::string& key) {
    if (key == "fullscreen") return s.fullscreen ? "yes" : "no";
    if (key == "scale") return std::string(scaleName(s.scale));
    return std::to_string(s.volume);
}

}  // namespace

// Each wanted key is searched for from the end of the text upwards, because the last good line is
// the one parseSettings lets hold. Places are only collected during the search and replaced
// afterwards, so the offsets refer to the unchanged text.
std::string updateSettings(const std::string& text, const PlayerSettings& now, const SettingsChanged& changed) {
    struct Edit {
        std::size_t at, length;
        std::string value;
    };
    std::vector<Edit> edits;
    std::string added;
    const std::pair<const char*, bool> keys[] = {
        {"fullscreen", changed.fullscreen}, {"scale", changed.scale}, {"volume", changed.volume}};
    for (auto [key, wanted] : keys) {
        if (!wanted) continue;
        // The line that holds is the last good one naming the setting; a
        // line that drew a warning stays as the player wrote it.
        bool found = false;
        // end is the place just past the current line. Moving on sets it to the line end before
        // begin, and a line that begins at 0 sets it to 0, which ends the search.
        for (std::size_t end = text.size(); end > 0 && !found;) {
            std::size_t begin = text.rfind('\n', end - 1);
            begin = begin == std::string::npos ? 0 : begin + 1;
            if (begin == end) {  // an empty line, or the end after the last line end
                end = begin ? begin - 1 : 0;
                continue;
            }
            std::string line = text.substr(begin, end - begin);
            std::string body = line.substr(0, std::min(line.find('#'), line.size()));
            auto equals = body.find('=');
            std::size_t from =
                equals == std::string::npos ? std::string::npos : body.find_first_not_of(" \t\r", equals + 1);
            // The line is parsed on its own, so a warning can only be about this line. A bad
            // "volume = 200" is passed over and the search goes on to an earlier good one.
            if (from != std::string::npos && trimmed(body.substr(0, equals)) == key &&
                parseSettings(line, {}).warnings.empty()) {
                // Only the value is covered, so the spacing and a comment behind it stay. In
                // "volume = 80 # loud" from is 9 and to is 11, and those two characters are
                // replaced.
                std::size_t to = body.find_last_not_of(" \t\r") + 1;
                edits.push_back({begin + from, to - from, valueText(now, key)});
                found = true;
            }
            end = begin ? begin - 1 : 0;
        }
        if (!found) added += std::string(key) + " = " + valueText(now, key) + "\n";
    }
    // From the last place up, so that the places before it hold.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    std::string out = text;
    for (const Edit& e : edits) out.replace(e.at, e.length, e.value);
    // Without this the first added setting would run on from an unfinished last line.
    if (!added.empty() && !out.empty() && out.back() != '\n') out += '\n';
    return out + added;
}

// The result must read back through parseSettings to the same settings, so a new setting needs its
// line in both.
std::string formatSettings(const PlayerSettings& s) {
    std::string out =
        "# Plumpedal's settings. Each line is name = value; # begins a comment.\n"
        "# Command-line options override what stands here.\n\n"
        "# Start in full screen (yes) or in a window (no). Alt+Enter switches.\n"
        "fullscreen = " +
        std::string(s.fullscreen ? "yes" : "no") +
        "\n\n"
        "# How the picture fills the window (F11 cycles): sharp (4:3, whole-pixel\n"
        "# enlargement with a smooth last fraction), square (whole steps only,\n"
        "# square pixels) or stretch (the whole window).\n"
        "scale = " +
        std::string(scaleName(s.scale)) +
        "\n\n"
        "# The sound's loudness, 0 to 100 (F9 softer, F10 louder, F8 mutes).\n"
        "volume = " +
        std::to_string(s.volume) +
        "\n\n"
        "# Pause when the window loses the keyboard or is minimised (yes or no).\n"
        "pause-on-focus-loss = " +
        std::string(s.pauseOnFocusLoss ? "yes" : "no") +
        "\n\n"
        "# Further keys for the game's keys, as comma-separated key names, for\n"
        "# instance key.up = W and key.ctrl = Space (the keys # and , are written\n"
        "# Hash and Comma). A key named here plays the game's key instead of its\n"
        "# own (it still types its letter into a name).\n";
    // A game key without further keys still gets its line, "key.left = ", which parses as an empty
    // list and shows the player what can be set.
    for (std::size_t k = 0; k < kGameKeyNames.size(); ++k) {
        std::string list;
        for (const std::string& n : s.keys[k]) list += (list.empty() ? "" : ", ") + n;
        out += "key." + std::string(kGameKeyNames[k]) + " = " + list + "\n";
    }
    out +=
        "\n# The online table to play for: http://127.0.0.1:PORT on this computer, or an\n"
        "# https address. Each session then asks it for its start clock, plays from\n"
        "# the default hi-score table (yours is left as it is) and, after a game that\n"
        "# reached the hi-score screen, offers to submit the session. table-name is\n"
        "# the name it is listed under (1 to 24 characters).\n";
    // An unset address or name is written as a commented example, so reading the file back leaves
    // it empty.
    out += s.table.empty() ? "# table = https://table.example\n" : "table = " + s.table + "\n";
    out += s.tableName.empty() ? "# table-name = Your name\n" : "table-name = " + s.tableName + "\n";
    return out;
}

std::filesystem::path settingsFile(const std::filesystem::path& home) {
    // A relative or empty XDG_CONFIG_HOME is ignored, as the result would otherwise depend on the
    // current folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "plumpedal" / "settings.ini";
    return home / ".config" / "plumpedal" / "settings.ini";
}

}  // namespace hosts::window

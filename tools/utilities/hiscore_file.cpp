// plumpedal-hiscore-file: writes a hi-score file for a script or a
// benchmark to start from, in the game's own layout.
//   plumpedal-hiscore-file OUT NAME:SCORE[:DIFFICULTY]...   (rank 1 first, at most 10)
//   plumpedal-hiscore-file OUT --all NAME:SCORE[:DIFFICULTY]  (the same rank ten times)
// NAME is UTF-8 (written in code page 865); SCORE -32768..32767; DIFFICULTY 0..3.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "hosts/session/exit_status.h"
#include "hosts/session/option_table.h"
#include "platform/cp865.h"
#include "tests/support/hiscore_file.h"
#include "version.h"

namespace status = hosts::session::exit_status;

namespace {

// Cuts at the first colon, so a name can't hold one, though it may be empty. "BO:1200:2" gives
// score 1200 and difficulty 2; "BO:1200" leaves difficulty at 1. The name is stored before the
// score is checked, so after a false return the rank is half filled and must be dropped.
bool parseRank(std::string_view text, HiScoreRank& rank) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    rank.name = platform::utf8ToCp865(std::string(text.substr(0, colon)));
    std::string_view rest = text.substr(colon + 1);
    auto second = rest.find(':');
    // Without a second colon, second is npos and substr takes all the rest.
    std::string_view score = rest.substr(0, second);
    int value = 0, difficulty = 1;
    auto [end, ec] = std::from_chars(score.data(), score.data() + score.size(), value);
    // from_chars stops quietly at the first character it can't use, so the end test is what
    // refuses "12x". The range test has to come before the cast to 16 bits, which would wrap 40000
    // to -25536.
    if (ec != std::errc{} || end != score.data() + score.size() || value < -32768 || value > 32767) return false;
    if (second != std::string_view::npos) {
        std::string_view d = rest.substr(second + 1);
        auto [dend, dec] = std::from_chars(d.data(), d.data() + d.size(), difficulty);
        if (dec != std::errc{} || dend != d.data() + d.size() || difficulty < 0 || difficulty > 3) return false;
    }
    rank.score = static_cast<std::int16_t>(value);
    rank.difficulty = static_cast<std::uint8_t>(difficulty);
    // Measured after conversion, so the limit of 40 applies to code page bytes, not to the UTF-8
    // typed.
    return rank.name.size() <= 40;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: plumpedal-hiscore-file OUT NAME:SCORE[:DIFFICULTY]... | OUT --all NAME:SCORE[:DIFFICULTY]\n";
    bool all = false;
    std::vector<std::string_view> words;  // OUT, then the ranks
    hosts::session::OptionTable options;
    options.usage = kUsage;
    options.version = "plumpedal-hiscore-file " PLUMPEDAL_VERSION;
    options.rows = {
        {"--all", "", "the one rank given, in every place of the table", [&](std::string_view) { all = true; }}};
    options.operand = [&](std::string_view word) { words.push_back(word); };
    if (options.parse(argc, argv).ended) return status::Ok;
    if (words.size() < 2) return std::fputs(kUsage, stderr), status::Usage;
    std::vector<HiScoreRank> ranks;
    for (std::size_t i = 1; i < words.size(); ++i) {
        HiScoreRank rank;
        // The count is tested before the push, so an eleventh rank is refused even when it parses.
        if (!parseRank(words[i], rank) || ranks.size() == 10)
            return std::fprintf(stderr, "plumpedal-hiscore-file: not a rank: %s\n%s", std::string(words[i]).c_str(),
                                kUsage),
                   status::Usage;
        ranks.push_back(rank);
    }
    if (all && ranks.size() != 1) return std::fputs(kUsage, stderr), status::Usage;
    const std::string out(words[0]);
    std::string bytes = all ? hiScoreFile(ranks[0]) : hiScoreFile(ranks);
    // Opened only after the ranks are accepted and the bytes built, so a bad argument leaves an
    // existing OUT untouched.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    // A failed open also ends here, since writing to such a stream fails. The flush brings out
    // errors, such as a full disk, that the destructor could not report.
    if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush())
        return std::fprintf(stderr, "plumpedal-hiscore-file: cannot write %s\n", out.c_str()), status::Failure;
    return status::Ok;
}

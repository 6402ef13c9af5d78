// The online table as a game's client sees it, for the headless host and
// the window alike: the challenge a session starts from, the run posted,
// and its verdict followed as the page follows it (asking less and less
// often, two minutes at most). Only http on this computer (loopback) or
// https with the certificate checked is taken: any other address is refused
// before anything is sent. Every answer is hostile: each is capped in size
// and time, and what is not what the table should say is refused in words.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hosts::table {

inline constexpr std::chrono::milliseconds kChallengeTime{2000};  // the longest a game's start waits
inline constexpr std::chrono::milliseconds kAskTime{8000};
inline constexpr std::chrono::milliseconds kSendTime{20000};
inline constexpr std::size_t kMostRecording = 256 * 1024;  // the table takes no more
inline constexpr std::size_t kMostAnswer = 64 * 1024;  // no answer read is longer
inline constexpr std::size_t kMostGhost = 1024 * 1024;  // but a ghost: the most its reader takes
inline constexpr std::chrono::milliseconds kFollowFirst{500}, kFollowMost{5000}, kFollowTotal{120000};
inline constexpr std::size_t kMostReason = 240;  // characters of a reason shown
inline constexpr int kRanked = 100;  // the most the table lists, to find a run's place
inline constexpr std::size_t kMostNameCharacters = 24;

// Why `url` is no table's address this client talks to, or nothing.
std::optional<std::string> urlRefusal(std::string_view url);
// Why `name` (UTF-8) cannot be a player's name on the table, or nothing:
// 1 to 24 characters, no control characters, not blank. The table judges
// the rest.
std::optional<std::string> nameRefusal(std::string_view name);

// The table did not answer, or not as a table answers: the words say how.
struct Unreachable {
    std::string why;
};
// The table refused what was asked, with its reason.
struct Refused {
    int status;
    std::string why;
};

struct Challenge {
    std::string token;  // 32 hex digits
    std::string clock;  // HH:MM:SS
    std::uint32_t clockSeconds = 0;
    std::string day;  // the day's challenge: its UTC day, YYYY-MM-DD; else empty
};

// The day's challenge as the table sums it up: its day, how many have
// played it, and its best games (at most three).
struct DailyBoard {
    struct Best {
        std::string run;  // the run's id, 32 hex digits
        std::string name;  // as the table shows it: the player's, or the name typed in the game
        std::string difficulty;
        int result = 0;
    };
    std::string day;
    long long players = 0;
    std::vector<Best> best;
};

struct GamePlace {
    std::string difficulty;  // easy, hard, impossible
    int result = 0;
    int place = 0;  // on the online table, from 1; 0 when not among its best kRanked
    int dayPlace = 0;  // a daily run's on its day's table, the same way
};

struct Verdict {
    enum class Kind { Verified, Rejected, Unknown } kind = Kind::Unknown;
    std::string id;
    std::string day;  // a daily run's day (the table says it): its places on that day's table too
    std::string reason;  // rejected: the verifiers' reason; unknown: why there is no verdict yet
    std::vector<GamePlace> games;  // verified: its games, each with its place
};

class TableClient {
public:
    // `url` must pass urlRefusal (else Refused, status 0). `cancel`, when
    // given, breaks off any request and wait once it is set.
    explicit TableClient(std::string url, const std::atomic<bool>* cancel = nullptr);

    // Each throws Unreachable or Refused.
    // `daily`: the day's challenge, the same clock for everyone today.
    Challenge challenge(std::chrono::milliseconds most = kChallengeTime, bool daily = false);
    // Today's challenge in short (GET /api/daily).
    DailyBoard daily(std::chrono::milliseconds most = kAskTime);
    // A verified run's ghost, its bytes as the table serves them (the
    // reader of the ghost's file checks them).
    std::string ghost(const std::string& run, std::chrono::milliseconds most = kSendTime);
    // Posts the recording for `token` under `name` (may be empty: none is
    // sent); the run's id.
    std::string submit(const std::string& recording, const std::string& token, const std::string& name);
    // Asks after the run until it is verified or rejected, or kFollowTotal
    // has passed (Unknown). `progress` hears each state in words.
    Verdict follow(const std::string& id, const std::function<void(const std::string&)>& progress = {});

    // The words a verdict is shown in: "Verified: place 3 online" and so on.
    static std::string words(const Verdict& verdict);

private:
    struct Answer {
        long status = 0;
        std::string body;
        bool json = false;
    };
    Answer ask(const std::string& path, const std::string* postBody, const char* contentType,
               std::chrono::milliseconds most, std::size_t mostBytes = kMostAnswer);
    std::string reasonOf(const Answer& answer) const;
    void placesOf(Verdict& verdict);
    // The run's place among a table's best kRanked (`query`: more of the
    // address, a day's); 0 when not there or not known.
    int placeOn(const std::string& query, const std::string& difficulty, const std::string& id);
    bool pause(std::chrono::milliseconds ms) const;

    std::string base_;  // without its last '/'
    bool loopback_ = false;
    const std::atomic<bool>* cancel_;
};

}  // namespace hosts::table

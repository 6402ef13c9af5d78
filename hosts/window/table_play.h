// A session in the window played for the online table (--table, or table
// = in settings.ini). Its challenge is asked for as the window opens, in a
// thread of its own, and waited for 2 s at most before the game starts:
// without one the game plays on this computer's clock, and a note says
// why. After a session in which a game reached the hi-score screen, a note
// asks whether to submit it (Y/N); the post and the wait for its verdict
// run in a thread, each step said in the note, and the window's loop never
// waits for the network. Played as the day's challenge (--daily), the
// challenge is the day's, and the day's best run's ghost is fetched beside
// the game, for the window to race.
#pragma once

#include <SDL.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/table/table_client.h"

namespace hosts::window {

class TablePlay {
public:
    // `settingsPath`: where table-name may be set while the question waits.
    // `daily`: the day's challenge rather than a clock of its own.
    TablePlay(std::string url, std::string name, std::filesystem::path settingsPath, bool daily = false);
    ~TablePlay();
    TablePlay(const TablePlay&) = delete;
    TablePlay& operator=(const TablePlay&) = delete;

    // The challenge (waited for at most 2 s since it was asked), or none:
    // the game then plays on the local clock. Asked once.
    const std::optional<table::Challenge>& challenge();
    // What the window says at the start, about the table.
    std::string startNote() const { return startNote_; }

    // The session is over: its recording, and whether a game in it reached
    // the hi-score screen. From here on note() says what to do or how it went.
    void sessionEnded(std::string recording, bool gamePlayed);
    // The note while the last screen is held; empty: none.
    std::string note();
    // A key while the last screen is held: true when the note took it (Y,
    // N, and every other key while the question or the submission is going).
    bool key(SDL_Scancode key);

    // The day's best run to race: its ghost's bytes (as the table served
    // them) and whose it is (UTF-8), for the ghost's note. None until it
    // has come, and none for a game that is no daily one, on a day no one
    // has played yet or when it could not be had (said on the terminal).
    struct Race {
        std::vector<std::uint8_t> ghost;
        std::string whose;
    };
    std::optional<Race> race();

    // Lines no wider than `columns`, broken at spaces.
    static std::string wrapped(const std::string& text, std::size_t columns = 58);

private:
    enum class State { Playing, NothingToSubmit, Asking, Sending, Done, Declined };
    void setNote(std::string text);
    void submit();

    void fetchRace();

    std::string url_, name_;
    std::filesystem::path settingsPath_;
    bool daily_ = false;
    std::atomic<bool> cancel_{false};
    std::future<void> asked_;
    std::optional<table::Challenge> challenge_;
    std::string why_;  // why there is no challenge
    bool waited_ = false;
    std::string startNote_;
    std::string recording_;
    State state_ = State::Playing;
    std::mutex mutex_;  // note_ and state_ once the submission runs
    std::string note_;
    std::thread sending_;
    std::atomic<bool> raceCancel_{false};  // its own: the challenge's is reset once taken
    std::future<std::optional<Race>> racing_;
    std::optional<Race> race_;
};

}  // namespace hosts::window

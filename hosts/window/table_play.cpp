/*
 * Carries one session's dealings with the online table over three background tasks: asking for a
 * challenge, fetching a ghost and submitting the recording. The constructor starts the first;
 * challenge() collects it, words the start note and, where the challenge names a day, starts the
 * second, which race() polls. sessionEnded() then puts the question and key() moves the state on,
 * starting submit() on Y. note_ and state_ pass between threads under mutex_, but challenge_,
 * why_, name_ and recording_ have no lock and rely on order, so challenge() must be called before
 * sessionEnded().
 */
#include "hosts/window/table_play.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hosts/window/settings_file.h"

namespace hosts::window {

namespace {

constexpr const char* kAnyKey = "Any key closes the window.";

}  // namespace

TablePlay::TablePlay(std::string url, std::string name, std::filesystem::path settingsPath, bool daily)
    : url_(std::move(url)), name_(std::move(name)), settingsPath_(std::move(settingsPath)), daily_(daily) {
    // Asked at once: the window opens meanwhile.
    asked_ = std::async(std::launch::async, [this] {
        // Both failures leave challenge_ empty and the reason in why_. The window's thread may
        // read either only once asked_ is ready.
        try {
            table::TableClient client(url_, &cancel_);
            challenge_ = client.challenge(table::kChallengeTime, daily_);
        } catch (const table::Unreachable& e) {
            why_ = e.why;
        } catch (const table::Refused& e) {
            why_ = e.why;
        }
    });
}

// The flags go up before the waits, so that a request under way can give up early. Each task uses
// this object's members, and a std::thread destroyed while joinable ends the program. asked_ needs
// its explicit wait because challenge_ and why_, declared after it, are destroyed before it.
TablePlay::~TablePlay() {
    cancel_ = true;
    raceCancel_ = true;
    if (sending_.joinable()) sending_.join();
    if (asked_.valid()) asked_.wait();
    if (racing_.valid()) racing_.wait();
}

const std::optional<table::Challenge>& TablePlay::challenge() {
    if (waited_) return challenge_;
    waited_ = true;
    // The request gives up after 2 s itself; this wait is only its backstop.
    if (asked_.wait_for(table::kChallengeTime + std::chrono::milliseconds(500)) != std::future_status::ready) {
        cancel_ = true;
        // Cancelling only asks the thread to stop. It could still write challenge_ or why_, so it
        // must have ended before they are overwritten here, and a challenge that came too late is
        // dropped.
        asked_.wait();
        challenge_.reset();
        why_ = "it did not answer within 2 s";
    }
    if (challenge_) {
        startNote_ = (challenge_->day.empty() ? "Playing for the online table"
                                              : "Playing the challenge of " + challenge_->day + " (UTC)") +
                     (name_.empty() ? std::string(" (set table-name in settings.ini to submit)") : " as " + name_);
        if (!challenge_->day.empty()) fetchRace();
    } else if (daily_) {
        startNote_ = wrapped("No challenge of the day (" + why_ +
                             "): this game plays on this computer's clock and cannot be submitted.");
    } else {
        startNote_ = wrapped("The online table is unavailable (" + why_ +
                             "): this game plays on this computer's clock and cannot be submitted.");
    }
    // submit() hands the same flag to its own client, so a flag left up by the timeout must not
    // stay up.
    cancel_ = false;
    return challenge_;
}

// Needs a challenge with a day. The thread reads challenge_ without a lock, which holds because
// challenge() does not change it again after this call.
void TablePlay::fetchRace() {
    // Beside the game, never before it: the ghost joins when it comes.
    racing_ = std::async(std::launch::async, [this]() -> std::optional<Race> {
        try {
            table::TableClient client(url_, &raceCancel_);
            table::DailyBoard board = client.daily();
            // The board is asked for separately and may be of another day than the challenge, for
            // instance when midnight falls between the two requests. The empty check also guards
            // front() below.
            if (board.day != challenge_->day || board.best.empty()) {
                std::fprintf(stderr, "plumpedal: no ghost to race: no one has a verified run of today yet\n");
                return std::nullopt;
            }
            const table::DailyBoard::Best& best = board.best.front();
            const std::string bytes = client.ghost(best.run);
            return Race{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), best.name};
        } catch (const table::Unreachable& e) {
            std::fprintf(stderr, "plumpedal: no ghost to race: %s\n", e.why.c_str());
        } catch (const table::Refused& e) {
            std::fprintf(stderr, "plumpedal: no ghost to race: %s\n", e.why.c_str());
        }
        return std::nullopt;
    });
}

std::optional<TablePlay::Race> TablePlay::race() {
    // A wait of zero seconds only polls. get() leaves the future invalid, so later calls skip this
    // and return the race_ kept from the first time; valid() has to come first, as an invalid
    // future must not be waited on.
    if (racing_.valid() && racing_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        race_ = racing_.get();
    return race_;
}

// Fills each line with as many words as fit, counting bytes. With 5 columns "ab cd efg" gives "ab
// cd" (2 + 1 + 2 = 5 still fits) and then "efg". `columns` must be at least 1, or the loop that
// cuts long words would never shorten them.
std::string TablePlay::wrapped(const std::string& text, std::size_t columns) {
    std::string out, line;
    std::size_t at = 0;
    auto flush = [&] {
        // The break goes in front of a line, and only once something is out, so the result never
        // opens with an empty line.
        if (!out.empty()) out += '\n';
        out += line;
        line.clear();
    };
    while (at < text.size()) {
        std::size_t end = text.find_first_of(" \n", at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        // With 3 columns "abcdefg" goes out as "abc" and "def", and the "g" left over is placed
        // like any other word.
        while (word.size() > columns) {  // a word longer than a line is cut
            if (!line.empty()) flush();
            line = word.substr(0, columns);
            flush();
            word.erase(0, columns);
        }
        if (!line.empty() && line.size() + 1 + word.size() > columns) flush();
        line += (line.empty() ? "" : " ") + word;
        // A newline in the text ends the line even when there is room; two in a row after some
        // text keep an empty line between.
        if (end < text.size() && text[end] == '\n') flush();
        at = end + 1;
    }
    if (!line.empty()) flush();
    return out;
}

void TablePlay::setNote(std::string text) {
    std::lock_guard lock(mutex_);
    note_ = std::move(text);
}

std::string TablePlay::note() {
    std::lock_guard lock(mutex_);
    return note_;
}

void TablePlay::sessionEnded(std::string recording, bool gamePlayed) {
    // Without a challenge the state stays Playing and the note empty, so key() takes no key.
    if (!challenge_) return;
    recording_ = std::move(recording);
    if (!gamePlayed) {
        state_ = State::NothingToSubmit;
        setNote(wrapped("No game reached the hi-score screen: there is nothing to submit to the online table.\n") +
                kAnyKey);
        return;
    }
    state_ = State::Asking;
    setNote(name_.empty() ? wrapped("Submit to the online table? (Y/N)\nNo table-name is set: add a line "
                                    "table-name = YOUR NAME to settings.ini, then press Y.")
                          : wrapped("Submit to the online table? (Y/N)\nas " + name_));
}

bool TablePlay::key(SDL_Scancode key) {
    State state;
    {
        std::lock_guard lock(mutex_);
        // Copied out so that the lock is free again below: setNote() locks the same mutex, which
        // is not recursive. An Asking read here cannot go stale, as no submission is then running
        // to change it.
        state = state_;
    }
    if (state == State::Asking) {
        if (key == SDL_SCANCODE_N) {
            std::lock_guard lock(mutex_);
            state_ = State::Declined;
            note_.clear();
            return true;
        }
        if (key == SDL_SCANCODE_Y) {
            if (name_.empty()) {
                // Set in the file meanwhile, perhaps.
                SettingsFile file = readSettingsFile(settingsPath_);
                name_ = file.player.tableName;
                if (name_.empty()) {
                    setNote(wrapped("Submit to the online table? (Y/N)\nStill no table-name in " +
                                    settingsPath_.filename().string() +
                                    ": add a line table-name = YOUR NAME, then Y."));
                    return true;
                }
            }
            {
                std::lock_guard lock(mutex_);
                // Set before the thread starts, so that a second Y finds Sending and starts
                // nothing, and the state submit() ends with is not overwritten.
                state_ = State::Sending;
                note_ = "Sending the game to the online table...";
            }
            // After a failed try the old thread has finished but is still joinable, and assigning
            // over it would end the program. The join is short, since setting Asking is among the
            // last things submit() does.
            if (sending_.joinable()) sending_.join();
            sending_ = std::thread([this] { submit(); });
        }
        return true;  // the question waits for Y or N: a key held on from the game closes nothing
    }
    return state == State::Sending;  // the window stays while the verdict comes
}

// Runs on sending_. Progress goes out through setNote(), and the outcome decides the next state: a
// verdict or a refusal is final, while an unreachable table leads back to Asking with recording_
// and name_ kept for another Y.
void TablePlay::submit() {
    State next = State::Done;
    std::string words;
    try {
        table::TableClient client(url_, &cancel_);
        std::string id = client.submit(recording_, challenge_->token, name_);
        table::Verdict v = client.follow(id, [this](const std::string& progress) { setNote(wrapped(progress)); });
        words = table::TableClient::words(v);
    } catch (const table::Refused& e) {
        words = "The online table refused the game: " + e.why + ".";
    } catch (const table::Unreachable& e) {
        // Nothing was taken: the player may try again.
        words = "The online table could not be reached (" + e.why + ").\nY tries again, N gives up.";
        next = State::Asking;
    }
    // On the terminal too, for a player who started the game from one.
    std::string line = words;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::fprintf(stderr, "plumpedal: %s\n", line.c_str());
    // State and note change under one lock, so Asking is never seen before its note is in place.
    // The any-key line is added for Done alone, because in Asking key() takes every key.
    std::lock_guard lock(mutex_);
    state_ = next;
    note_ = wrapped(words) + (next == State::Done ? std::string("\n") + kAnyKey : std::string());
}

}  // namespace hosts::window

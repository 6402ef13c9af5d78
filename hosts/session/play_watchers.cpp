#include "hosts/session/play_watchers.h"

#include <algorithm>
#include <vector>

namespace hosts::session {

namespace {

std::vector<SharedWatcher*> watchers;

// What the game calls: everyone in turn.
struct Everyone : game::PlayWatcher {
    void gameStarted(const game::PlayState& s, std::uint32_t generator) override {
        for (SharedWatcher* w : watchers) w->gameStarted(s, generator);
    }
    void framePlayed(const game::PlayState& s, std::uint32_t generator, bool endKeys) override {
        for (SharedWatcher* w : watchers) w->framePlayed(s, generator, endKeys);
    }
} everyone;

}  // namespace

SharedWatcher::SharedWatcher() {
    watchers.push_back(this);
    game::playWatcher = &everyone;
}

SharedWatcher::~SharedWatcher() {
    watchers.erase(std::remove(watchers.begin(), watchers.end(), this), watchers.end());
    if (watchers.empty() && game::playWatcher == &everyone) game::playWatcher = nullptr;
}

}  // namespace hosts::session

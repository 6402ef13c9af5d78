#include "hosts/session/play_watchers.h"

#include <algorithm>
#include <vector>

namespace hosts::session {

namespace {

// Made on first use, so that it outlasts every watcher made after it,
// one of a program's own statics too.
std::vector<SharedWatcher*>& watchers() {
    static std::vector<SharedWatcher*> list;
    return list;
}

// What the game calls: everyone in turn.
struct Everyone : game::PlayWatcher {
    void gameStarted(const game::PlayState& s, std::uint32_t generator) override {
        for (SharedWatcher* w : watchers()) w->gameStarted(s, generator);
    }
    void framePlayed(const game::PlayState& s, std::uint32_t generator, bool endKeys) override {
        for (SharedWatcher* w : watchers()) w->framePlayed(s, generator, endKeys);
    }
} everyone;

}  // namespace

SharedWatcher::SharedWatcher() {
    watchers().push_back(this);
    game::playWatcher = &everyone;
}

SharedWatcher::~SharedWatcher() {
    auto& list = watchers();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (list.empty() && game::playWatcher == &everyone) game::playWatcher = nullptr;
}

}  // namespace hosts::session

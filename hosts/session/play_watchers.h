// Play watched by several at once: the run's fingerprint, a ghost being
// recorded, a ghost being raced. Each joins when made and leaves when it
// goes, in any order, and is told of play in the order they joined; the
// game sees one watcher (game/play_watch.h), or none when none is left.
#pragma once

#include "game/play_watch.h"

namespace hosts::session {

class SharedWatcher : public game::PlayWatcher {
public:
    SharedWatcher(const SharedWatcher&) = delete;
    SharedWatcher& operator=(const SharedWatcher&) = delete;

protected:
    SharedWatcher();
    ~SharedWatcher() override;
};

}  // namespace hosts::session

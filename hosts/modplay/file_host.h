// The module player's host when it writes files: the card's output on a
// virtual clock, as fast as the machine goes, into the session's sound
// (its WAV, when one is asked for).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "hosts/session/session_sound.h"
#include "platform/host.h"

namespace hosts::modplay {

class FileHost final : public platform::Host {
public:
    explicit FileHost(const std::optional<std::filesystem::path>& wav) : sound_(wav) {}
    // The card's output up to now, then the WAV into its place.
    void finish() {
        renderSound();
        sound_.finish();
    }

private:
    void soundOut(const std::int16_t* frames, std::size_t count) override { sound_.add(frames, count); }
    session::SessionSound sound_;
};

}  // namespace hosts::modplay

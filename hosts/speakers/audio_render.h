// The sound device: its callback drains the card's output, which the
// program renders in program time into a ring.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <SDL.h>

#include "hosts/speakers/sound_ring.h"

namespace hosts::speakers {

// Opens the default sound device, paused, at 44,100 Hz stereo with a
// 512-frame buffer, its callback draining `ring`. 0 when there is none
// (SDL's audio must be initialised).
// `open` is SDL's own, linked (the game) or looked up at run time (the
// module player, which loads SDL only for the speakers).
using OpenAudioDevice = decltype(&SDL_OpenAudioDevice);
std::uint32_t openSoundDevice(SoundRing& ring, OpenAudioDevice open);

// What the device gave and how regularly it called: the buffer's frames,
// and the longest time between two callbacks.
struct SoundDeviceStats {
    std::atomic<std::uint32_t> bufferFrames{0};
    std::atomic<std::int64_t> longestGapMicroseconds{0};
    std::atomic<std::uint64_t> callbacks{0};
};
extern SoundDeviceStats soundDeviceStats;

}  // namespace hosts::speakers

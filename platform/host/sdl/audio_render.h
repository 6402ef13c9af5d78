// What a sound device's callback does: render the card's output and raise
// the timer interrupts between the frames, at the PIT's times counted on the
// device's own frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <SDL.h>

namespace sdlhost {

void renderWithInterrupts(std::int16_t* out, std::size_t frames, std::atomic<std::uint64_t>& framesPlayed);

// Opens the default sound device, paused, at 44,100 Hz stereo with a
// 512-frame buffer, its callback rendering as above and counting its frames
// in `framesPlayed`. 0 when there is none (SDL's audio must be initialised).
// `open` is SDL's own, linked (the game) or looked up at run time (the
// module player, which loads SDL only for the speakers).
using OpenAudioDevice = decltype(&SDL_OpenAudioDevice);
std::uint32_t openSoundDevice(std::atomic<std::uint64_t>& framesPlayed, OpenAudioDevice open);

// What the device gave and how regularly it called: the buffer's frames,
// and the longest time between two callbacks.
struct SoundDeviceStats {
    std::atomic<std::uint32_t> bufferFrames{0};
    std::atomic<std::int64_t> longestGapMicroseconds{0};
    std::atomic<std::uint64_t> callbacks{0};
};
extern SoundDeviceStats soundDeviceStats;

}  // namespace sdlhost

/*
 * Opens the sound device through the SDL function it is given and connects its callback to the
 * ring. Each callback first notes its timing in the shared statistics, then drains the ring into
 * SDL's buffer.
 */
#include "hosts/speakers/audio_render.h"

#include <algorithm>
#include <chrono>

namespace hosts::speakers {

SoundDeviceStats soundDeviceStats;

namespace {

void noteCallback() {
    static std::chrono::steady_clock::time_point last{};
    auto now = std::chrono::steady_clock::now();
    // The first callback has no earlier one to measure from, so it only sets `last`.
    if (soundDeviceStats.callbacks++ > 0) {
        auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        if (gap > soundDeviceStats.longestGapMicroseconds) soundDeviceStats.longestGapMicroseconds = gap;
    }
    last = now;
}

}  // namespace

std::uint32_t openSoundDevice(SoundRing& ring, OpenAudioDevice open) {
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 256;  // 5.8 ms: the ring keeps the device fed between the main flow's steps
    want.callback = [](void* userdata, Uint8* stream, int length) {
        noteCallback();
        // `length` is in bytes and a stereo frame of 16-bit samples takes four: 1024 bytes are 256
        // frames.
        static_cast<SoundRing*>(userdata)->drain(reinterpret_cast<std::int16_t*>(stream),
                                                 static_cast<std::size_t>(length) / 4);
    };
    want.userdata = &ring;
    SDL_AudioDeviceID id = open(nullptr, 0, &want, &have, 0);
    if (id) soundDeviceStats.bufferFrames = have.samples;
    return id;
}

}  // namespace hosts::speakers

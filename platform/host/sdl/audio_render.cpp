/*
 * Fills a sound buffer in runs that stop where the next timer interrupt is due, so that it is
 * raised between the right two frames. The device's callback first notes its own timing, then
 * renders; framesPlayed carries the clock from one buffer to the next.
 */
#include "platform/host/sdl/audio_render.h"

#include <algorithm>
#include <chrono>

#include "platform/gus.h"
#include "platform/host.h"
#include "platform/timer.h"

namespace sdlhost {

namespace timer = platform::timer;

SoundDeviceStats soundDeviceStats;

namespace {

void noteCallback() {
    static std::chrono::steady_clock::time_point last{};
    auto now = std::chrono::steady_clock::now();
    // The first callback has no earlier one to measure from.
    if (soundDeviceStats.callbacks++ > 0) {
        auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        if (gap > soundDeviceStats.longestGapMicroseconds) soundDeviceStats.longestGapMicroseconds = gap;
    }
    last = now;
}

}  // namespace

void renderWithInterrupts(std::int16_t* out, std::size_t frames, std::atomic<std::uint64_t>& framesPlayed) {
    auto lock = timer::lockMachine();
    for (std::size_t done = 0; done < frames;) {
        std::uint64_t at = framesPlayed.load(std::memory_order_relaxed);
        platform::ProgramTime next = timer::nextTimerInterrupt();
        // Rounded up to a whole frame: with 10 time units a sample and an interrupt at 25, due is
        // 3, and time 30 has passed it. An interrupt already due gives n = 0 and is raised without
        // rendering first.
        std::uint64_t due = (next + platform::kTimePerSample - 1) / platform::kTimePerSample;
        std::size_t n = due > at ? static_cast<std::size_t>(std::min<std::uint64_t>(frames - done, due - at)) : 0;
        if (n > 0) {
            platform::gus::render(out + 2 * done, n);
            done += n;
            // Stored before timerFired(), so that the count already includes the frames ahead of
            // the interrupt.
            framesPlayed.store(at + n, std::memory_order_release);
        }
        if (framesPlayed.load(std::memory_order_relaxed) * platform::kTimePerSample >= next) timer::timerFired();
    }
}

std::uint32_t openSoundDevice(std::atomic<std::uint64_t>& framesPlayed, OpenAudioDevice open) {
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = [](void* userdata, Uint8* stream, int length) {
        noteCallback();
        renderWithInterrupts(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(length) / 4,
                             *static_cast<std::atomic<std::uint64_t>*>(userdata));
    };
    // The callback keeps using this pointer, so the counter must outlive the open device.
    want.userdata = &framesPlayed;
    SDL_AudioDeviceID id = open(nullptr, 0, &want, &have, 0);
    if (id) soundDeviceStats.bufferFrames = have.samples;
    return id;
}

}  // namespace sdlhost

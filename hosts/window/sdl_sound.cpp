#include "hosts/window/sdl_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "hosts/speakers/audio_render.h"

namespace hosts::window {

using platform::ProgramTime;

namespace {

// Events are read at least this often while the game waits; a key still
// reaches the next frame well inside its retrace.
constexpr auto kPumpInterval = std::chrono::milliseconds(4);

// ALSA's own error lines ("ALSA lib pcm.c:...: Unknown PCM default") go
// nowhere: the program says in one line of its own when there is no sound.
void alsaErrorsUnsaid(const char*, int, const char*, int, const char*, ...) {}

// SDL loads ALSA itself at run time, and ALSA writes its errors to the
// terminal from the moment SDL first opens it. Its handler is set first,
// in the same library SDL will load (one copy for the process, kept
// loaded), so the program needs no ALSA of its own; without ALSA there is
// nothing to quiet.
void quietAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetErrorHandler = int (*)(ErrorHandler);
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(alsaErrorsUnsaid);
}

}  // namespace

void SdlHost::openSound() {
    if (settings_.sound) quietAlsa();
    if (settings_.sound && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0)
        audio_ = speakers::openSoundDevice(ring_, SDL_OpenAudioDevice);
    if (!audio_)
        std::fprintf(stderr, "plumpedal: %s; the game runs silent\n",
                     settings_.sound ? "no sound device" : "sound is off (--nosound)");
}

void SdlHost::beforeAdvance(ProgramTime t) {
    for (;;) {
        if (std::chrono::steady_clock::now() - lastPump_ >= kPumpInterval) pump();
        if (paused_) holdWhilePaused();
        if (stopPlayback_) {
            closed_ = true;
            throw WindowClosed{};
        }
        if (playback_ && viewer_.restart()) throw ViewerRestart{*viewer_.restart()};
        if (playback_ && viewerUnpaced()) return;
        auto wait = playback_ ? viewerWait(t) : pacing_.waitBefore(t);
        if (wait <= std::chrono::steady_clock::duration::zero()) return;
        // A sleep overshoots by some tens of microseconds: nothing against
        // the 26 ms the sound device has buffered.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(wait, kPumpInterval));
    }
}

void SdlHost::holdWhilePaused() {
    // Program time stands: no interrupt, no sound rendered, no key handed
    // over. What the device still holds plays out; its silence after that
    // is no gap.
    ring_.stopCounting();
    redraw_ = true;
    present(shownRetrace_);
    while (paused_ && !input_.ending() && !stopPlayback_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pump();
        bool noting = std::chrono::steady_clock::now() < shortNoteUntil_;
        if (noting != noted_) noted_ = noting, redraw_ = true;  // a short note has gone
        if (redraw_) present(shownRetrace_);  // the window changed: the picture and note again
    }
    paused_ = false;
    // The outside world has gone on meanwhile: the pace starts afresh here.
    repace();
    redraw_ = true;
    present(shownRetrace_);
}

void SdlHost::soundOut(const std::int16_t* frames, std::size_t count) {
    if (!sessionOver_) {
        sound_.add(frames, count);
    }
    if (!audio_ || (playback_ && !viewer_.soundOn())) return;
    if (muted_ || volume_ < 100) {
        // The loudness the player chose, on the square of the setting, as the
        // ear hears it; only ever softer, so nothing can clip.
        const int gain = muted_ ? 0 : volume_ * volume_;  // of 10,000
        std::int16_t softer[2 * 1024];
        for (std::size_t done = 0; done < count;) {
            std::size_t n = std::min<std::size_t>(count - done, 1024);
            for (std::size_t i = 0; i < 2 * n; ++i)
                softer[i] = static_cast<std::int16_t>(frames[2 * done + i] * gain / 10000);
            ring_.push(softer, n);
            done += n;
        }
    } else {
        ring_.push(frames, count);
    }
    // Until the program has first caught up, the device plays silence by
    // right: only later is an empty ring a gap in the sound.
    if (!sessionOver_ && ring_.buffered() >= speakers::Pacing::kBufferedFrames / 2) ring_.startCounting();
}

}  // namespace hosts::window

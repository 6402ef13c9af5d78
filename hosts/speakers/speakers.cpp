#include "hosts/speakers/speakers.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "hosts/speakers/audio_render.h"
#include "hosts/speakers/pacing.h"
#include "hosts/speakers/sound_ring.h"

namespace hosts::speakers {

namespace {

// SDL is loaded when the speakers are asked for, not linked: a render to a
// file, the module player's usual job, then starts without mapping SDL and
// the fifty libraries it brings. SDL 2 keeps its ABI across 2.x releases.
struct SdlCalls {
    decltype(&SDL_Init) init;
    decltype(&SDL_Quit) quit;
    decltype(&SDL_GetError) getError;
    OpenAudioDevice openAudioDevice;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice;
};

template <typename F>
void lookUp(void* library, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(library, name));
    if (!f) throw std::runtime_error(std::string("no sound: SDL 2 lacks ") + name);
}

const SdlCalls& sdl() {
    static const SdlCalls calls = [] {
        void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) throw std::runtime_error(std::string("no sound: cannot load SDL 2 (") + dlerror() + ")");
        SdlCalls c{};
        lookUp(library, "SDL_Init", c.init);
        lookUp(library, "SDL_Quit", c.quit);
        lookUp(library, "SDL_GetError", c.getError);
        lookUp(library, "SDL_OpenAudioDevice", c.openAudioDevice);
        lookUp(library, "SDL_PauseAudioDevice", c.pauseAudioDevice);
        lookUp(library, "SDL_CloseAudioDevice", c.closeAudioDevice);
        return c;  // the library stays loaded for the rest of the run
    }();
    return calls;
}

}  // namespace

struct SpeakerHost::Device {
    SDL_AudioDeviceID id = 0;
    SoundRing ring;
    Pacing pacing{nullptr, 0};
    bool started = false;
};

SpeakerHost::SpeakerHost() : device_(std::make_unique<Device>()) {
    const SdlCalls& s = sdl();
    if (s.init(SDL_INIT_AUDIO) != 0) throw std::runtime_error(std::string("no sound: ") + s.getError());
    device_->id = openSoundDevice(device_->ring, s.openAudioDevice);
    if (!device_->id) {
        std::string why = s.getError();
        s.quit();
        throw std::runtime_error("no sound device: " + why);
    }
}

SpeakerHost::~SpeakerHost() {
    stop();
    sdl().quit();
}

void SpeakerHost::start() {
    device_->pacing = Pacing(&device_->ring, now());
    sdl().pauseAudioDevice(device_->id, 0);
    device_->started = true;
}

void SpeakerHost::stop() {
    if (device_->id) sdl().closeAudioDevice(device_->id);
    device_->id = 0;
}

platform::ProgramTime SpeakerHost::pacingStep() const { return Pacing::kStep; }

void SpeakerHost::beforeAdvance(platform::ProgramTime t) {
    // Before the device runs, loading takes no time.
    if (!device_->started) return;
    for (auto wait = device_->pacing.waitBefore(t); wait > std::chrono::steady_clock::duration::zero();
         wait = device_->pacing.waitBefore(t))
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(wait, std::chrono::milliseconds(5)));
}

void SpeakerHost::soundOut(const std::int16_t* frames, std::size_t count) {
    if (device_->started) device_->ring.push(frames, count);
}

}  // namespace hosts::speakers

/*
 * Plays sound with the count of rendered frames as its only clock. The device opens paused at time
 * 0; start() lets the callback move the count on, advanceTo() sleeps until it reaches the wanted
 * time, and stop() closes the device.
 */
#include "platform/host/sdl/speakers.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/host/sdl/audio_render.h"

namespace sdlhost {

struct SpeakerHost::Device {
    SDL_AudioDeviceID id = 0;
    std::atomic<std::uint64_t> frames{0};
    std::thread::id mainThread = std::this_thread::get_id();
    bool started = false;
};

SpeakerHost::SpeakerHost() : device_(std::make_unique<Device>()) {
    if (SDL_Init(SDL_INIT_AUDIO) != 0) throw std::runtime_error(std::string("no sound: ") + SDL_GetError());
    device_->id = openSoundDevice(device_->frames);
    if (!device_->id) throw std::runtime_error(std::string("no sound device: ") + SDL_GetError());
}

SpeakerHost::~SpeakerHost() {
    // Ends the callback before device_, which holds the frame counter it writes, is freed.
    stop();
    SDL_Quit();
}

void SpeakerHost::start() {
    SDL_PauseAudioDevice(device_->id, 0);
    device_->started = true;
}

void SpeakerHost::stop() {
    // An id of 0 marks the device closed, so the destructor's call after an earlier stop() does
    // nothing.
    if (device_->id) SDL_CloseAudioDevice(device_->id);
    device_->id = 0;
}

platform::ProgramTime SpeakerHost::now() const {
    // The acquire pairs with the release store in renderWithInterrupts().
    return device_->frames.load(std::memory_order_acquire) * platform::kTimePerSample;
}

void SpeakerHost::advanceTo(platform::ProgramTime t) {
    if (std::this_thread::get_id() != device_->mainThread) return;  // the interrupt side never waits
    // Before the device runs its clock stands still: loading takes no time.
    while (device_->started && device_->id && now() < t) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace sdlhost

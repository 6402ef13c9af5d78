// The SDL host: a real window, the sound device, the keyboard and gamepad.
// The game runs on the main thread; every platform call that lets time pass
// pumps events and shows the display at each 70 Hz retrace. The audio
// callback renders the card and raises the timer interrupts between the
// frames it renders; without a sound device a timer thread raises them.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/host.h"
#include "platform/host/sdl/scaling.h"

namespace sdlhost {

struct Settings {
    bool fullscreen = false;
    bool sound = true;
    double quitAfter = 0;  // seconds; 0: never (for tests: as if the window were closed then)
    std::filesystem::path workingDirectory;
};

// The window was closed: the program ends at once.
struct WindowClosed {};

class SdlHost final : public platform::Host {
public:
    explicit SdlHost(const Settings& settings);
    ~SdlHost() override;

    platform::ProgramTime now() const override;
    void advanceTo(platform::ProgramTime t) override;
    platform::ProgramTime interruptClock() const override;

    // Once the machine is powered on: the sound device (or the timer
    // thread) starts raising the timer interrupts.
    void startClock();
    // No more interrupts: before the machine goes away.
    void stopClock();
    // Shows the last screen until a key or the window's close.
    void holdLastScreen();

private:
    void pump();
    void present();
    // `before`: what the window shows now, when only changed rows need drawing.
    void presentOnSurface(const platform::DisplayCapture& capture, const platform::DisplayCapture* before);
    void presentThroughRenderer(int outW, int outH);
    void reportFirstFrame();
    bool softwareGl() const;
    static bool gpuDevicePresent();
    void handleKey(const SDL_KeyboardEvent& e, bool down);
    void handlePad(const SDL_Event& e);
    void padKey(int sdlScancode, bool down);
    void screenshot();
    void timerThread();

    Settings settings_;
    std::chrono::steady_clock::time_point start_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // Without a graphics card (a GL rasteriser in software) the picture is
    // enlarged by hand into the window's own surface, which costs far less.
    bool useSurface_ = false;
    int clearedW_ = 0, clearedH_ = 0;
    Rect clearedFor_{};
    int textureW_ = 0, textureH_ = 0;
    std::uint64_t shownRetrace_ = 0;
    platform::DisplayCapture shown_;  // what the window shows now
    bool shownValid_ = false;
    int shownW_ = 0, shownH_ = 0;
    std::chrono::steady_clock::time_point lastPump_{};
    std::atomic<SDL_AudioDeviceID> audio_{0};
    std::atomic<std::uint64_t> audioFrames_{0};
    std::atomic<bool> stopTimer_{false};
    std::thread timer_;
    std::uint8_t lastTextScan_ = 0;
    bool closed_ = false;
    // PLUMPEDAL_LATENCY set: from a key press to the first frame presented
    // after the program looked at the keyboard, in retraces.
    bool measureLatency_ = false;
    bool keyPending_ = false;
    platform::ProgramTime keyTime_ = 0;
    std::uint64_t keyReads_ = 0;
    std::vector<double> latencies_;
    int stickX_ = 0, stickY_ = 0;  // -1, 0, +1: where the left stick points
    bool anyKey_ = false;
};

}  // namespace sdlhost

#include "hosts/window/sdl_host.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "hosts/png/png_file.h"
#include "hosts/window/audio_render.h"
#include "hosts/window/keymap.h"
#include "hosts/window/scaling.h"
#include "platform/cp865.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "platform/gus.h"
#include "platform/keyboard.h"
#include "platform/timer.h"

namespace hosts::window {

using platform::ProgramTime;
namespace kb = platform::keyboard;
using hosts::headless::TimedEvent;

namespace {

// Events are read at least this often while the game waits; a key still
// reaches the next frame well inside its retrace.
constexpr auto kPumpInterval = std::chrono::milliseconds(4);

// A window destroyed from outside (xdotool windowclose) makes SDL's next
// request on it fail with BadWindow, which Xlib's own handler answers by
// ending the process on the spot. It is a close like any other: noted here,
// and the next pump ends the program the way closing the window does. A
// connection taken away (a window manager's kill) cannot be gone on from:
// the files are closed and the program ends as a close would end it.
std::atomic<bool> windowGone{false};

struct XErrorEventPrefix {  // Xlib's XErrorEvent, as far as it is read here
    int type;
    void* display;
    unsigned long resourceId, serial;
    unsigned char errorCode, requestCode, minorCode;
};
using XErrorHandler = int (*)(void*, XErrorEventPrefix*);
using XIoErrorHandler = int (*)(void*);
XErrorHandler previousXErrorHandler = nullptr;

int onXError(void* display, XErrorEventPrefix* e) {
    constexpr unsigned char kBadWindow = 3, kBadDrawable = 9;
    if (e->errorCode == kBadWindow || e->errorCode == kBadDrawable) {
        windowGone = true;
        return 0;
    }
    return previousXErrorHandler ? previousXErrorHandler(display, e) : 0;
}

int onXIoError(void*) {
    platform::dos::closeAllFiles();
    std::fflush(nullptr);
    std::_Exit(0);
}

// SDL loads Xlib itself at run time; its handlers are set through the copy
// SDL loaded, so the program needs no Xlib of its own.
void catchXErrors() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string_view(driver) != "x11") return;
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return;
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
    using SetIoErrorHandler = XIoErrorHandler (*)(XIoErrorHandler);
    auto setError = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
    auto setIoError = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (setError) previousXErrorHandler = setError(onXError);
    if (setIoError) setIoError(onXIoError);
    dlclose(xlib);  // SDL keeps it loaded
}

}  // namespace

SdlHost::SdlHost(const Settings& settings)
    : settings_(settings), start_(std::chrono::steady_clock::now()), pacing_(nullptr, 0), sound_(settings.wav) {
    measureLatency_ = std::getenv("PLUMPEDAL_LATENCY") != nullptr;
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "Plumpedal");
    // The window class and app id are the desktop entry's id.
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "no.knurrvik.Plumpedal");
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", "no.knurrvik.Plumpedal");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    // Without a display SDL falls back to drivers that show nothing; a player
    // would see a game running nowhere. Only when asked for by name are they used.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!asked || !*asked) && (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
        SDL_Quit();
        throw std::runtime_error("no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY works)");
    }
    SDL_DisplayMode mode;
    int w = 960, h = 720;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        // The largest whole enlargement of 320 x 240 that leaves room on the desktop.
        int k = std::max(1, std::min((mode.w * 3 / 4) / 320, (mode.h * 3 / 4) / 240));
        w = 320 * k;
        h = 240 * k;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("Plumpedal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    catchXErrors();
    // No vsync: presenting must never hold up the game's clock or the sound.
    // Without a graphics device GL can only be software: the window's own
    // framebuffer then, without paying 100 ms to load a GL driver to find out.
    if (gpuDevicePresent()) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    } else {
        useSurface_ = true;
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (renderer_ && softwareGl()) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        useSurface_ = true;
        // The window's own framebuffer, not one more GL renderer behind it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (!renderer_ && !useSurface_) throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_StartTextInput();

    if (settings.sound && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) audio_ = openSoundDevice(ring_, SDL_OpenAudioDevice);
    if (!audio_)
        std::fprintf(stderr, "plumpedal: %s; the game runs silent\n",
                     settings.sound ? "no sound device" : "sound is off (--nosound)");
    if (settings.play) {
        playback_ = true;
        input_.assign(settings.play->events.begin(), settings.play->events.end());
    }
    // Both are opened before the program starts, so that a file that cannot
    // be written is said at once, not after the session.
    if (settings.record) record_ = std::make_unique<hosts::headless::OutputFile>(*settings.record);
}

void SdlHost::startClock(const hosts::headless::Start& start) {
    if (record_) {
        std::string lines = hosts::headless::startLines(start);
        record_->write(std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
    }
    pacing_ = Pacing(audio_ ? &ring_ : nullptr, now());
    if (audio_) SDL_PauseAudioDevice(audio_, 0);
}

void SdlHost::finishSession(std::optional<int> exitCode) {
    if (sessionOver_) return;
    renderSound();  // the card's output up to the end
    sessionOver_ = true;
    ring_.stopCounting();
    if (record_) {
        std::string lines = hosts::headless::resultLines(hosts::headless::resultsOfSession(exitCode, sound_.hash()));
        record_->write(std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
        record_->commit();
        record_.reset();
    }
    sound_.finish();
}

SdlHost::~SdlHost() {
    if (audio_) SDL_CloseAudioDevice(audio_);  // returns once the callback is done
    if (measureLatency_ && !latencies_.empty()) {
        std::sort(latencies_.begin(), latencies_.end());
        std::fprintf(stderr, "plumpedal: key to screen over %zu keys: median %.2f, longest %.2f retraces\n",
                     latencies_.size(), latencies_[latencies_.size() / 2], latencies_.back());
    }
    if (measureLatency_ && soundDeviceStats.callbacks > 0) {
        std::fprintf(stderr, "plumpedal: sound buffer %u frames, %llu callbacks, longest gap %.1f ms, %llu underruns\n",
                     unsigned{soundDeviceStats.bufferFrames}, static_cast<unsigned long long>(soundDeviceStats.callbacks),
                     soundDeviceStats.longestGapMicroseconds / 1000.0,
                     static_cast<unsigned long long>(ring_.underruns()));
        if (behindFrames_ > 0)
            std::fprintf(stderr, "plumpedal: sound behind the picture: %.1f ms on average, %.1f ms at most\n",
                         behindSum_ / behindFrames_ / 44.1, behindMost_ / 44.1);
    }
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

void SdlHost::beforeAdvance(ProgramTime t) {
    for (;;) {
        if (std::chrono::steady_clock::now() - lastPump_ >= kPumpInterval) pump();
        if (stopPlayback_) {
            closed_ = true;
            throw WindowClosed{};
        }
        auto wait = pacing_.waitBefore(t);
        if (wait <= std::chrono::steady_clock::duration::zero()) return;
        // A sleep overshoots by some tens of microseconds: nothing against
        // the 20 ms the sound device has buffered.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(wait, kPumpInterval));
    }
}

void SdlHost::schedule(TimedEvent e, std::uint32_t when) {
    if (playback_ || endScheduled_) return;
    // As far apart as the player did them, from a moment after now: the
    // clock has not passed that time yet, and a replay meets it at the same
    // point of the program.
    if (!pumpStarted_) {
        pumpStarted_ = true;
        pumpStartSdl_ = when;
        pumpStartAt_ = now() + 1;
    }
    ProgramTime at = pumpStartAt_ + platform::milliseconds(when >= pumpStartSdl_ ? when - pumpStartSdl_ : 0);
    e.at = std::max({at, now() + 1, lastInput_ + 1});
    lastInput_ = e.at;
    if (e.kind == TimedEvent::Kind::End) endScheduled_ = true;
    input_.push_back(e);
}

ProgramTime SdlHost::nextInput() const { return input_.empty() ? platform::kNever : input_.front().at; }

void SdlHost::deliverInput() {
    TimedEvent e = input_.front();
    input_.pop_front();
    switch (e.kind) {
        case TimedEvent::Kind::Press: kb::keyPressed(e.key, e.at); break;
        case TimedEvent::Kind::Release: kb::keyReleased(e.key); break;
        case TimedEvent::Kind::Typed: kb::typeCharacter(e.character, e.scanCode); break;
        case TimedEvent::Kind::End: break;
    }
    if (record_ && !sessionOver_) {
        std::string line = hosts::headless::eventLine(e);
        record_->write(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
    }
    if (e.kind == TimedEvent::Kind::End) {  // the window closed, or the recording shown was cut here
        closed_ = true;
        throw WindowClosed{};
    }
}

void SdlHost::soundOut(const std::int16_t* frames, std::size_t count) {
    if (!sessionOver_) {
        sound_.add(frames, count);
    }
    if (!audio_) return;
    ring_.push(frames, count);
    // Until the program has first caught up, the device plays silence by
    // right: only later is an empty ring a gap in the sound.
    if (!sessionOver_ && ring_.buffered() >= Pacing::kBufferedFrames / 2) ring_.startCounting();
}

void SdlHost::retraceBegins(std::uint64_t n) { present(n); }

void SdlHost::pump() {
    lastPump_ = std::chrono::steady_clock::now();
    pumpStarted_ = false;
    if (settings_.quitAfter > 0 && lastPump_ - start_ > std::chrono::duration<double>(settings_.quitAfter)) {
        if (playback_) stopPlayback_ = true;
        schedule({TimedEvent::Kind::End}, SDL_GetTicks());
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (windowGone) break;
        switch (e.type) {
            case SDL_QUIT:
                if (playback_) stopPlayback_ = true;
                schedule({TimedEvent::Kind::End}, e.quit.timestamp);
                break;
            case SDL_KEYDOWN: handleKey(e.key, true); break;
            case SDL_KEYUP: handleKey(e.key, false); break;
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
            case SDL_CONTROLLERAXISMOTION: handlePad(e); break;
            case SDL_TEXTINPUT: {
                if (playback_) break;
                std::string text = platform::utf8ToCp865(e.text.text);
                for (char c : text) {
                    TimedEvent typed{TimedEvent::Kind::Typed};
                    typed.character = static_cast<std::uint8_t>(c);
                    typed.scanCode = lastTextScan_;
                    schedule(typed, e.text.timestamp);
                }
                break;
            }
            default: break;
        }
    }
    if (windowGone) {
        closed_ = true;
        throw WindowClosed{};
    }
}

void SdlHost::handleKey(const SDL_KeyboardEvent& e, bool down) {
    SDL_Keymod mods = SDL_GetModState();
    if (down && e.keysym.scancode == SDL_SCANCODE_RETURN && (mods & KMOD_ALT)) {
        if (!e.repeat) {
            bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        return;
    }
    if (down && e.keysym.scancode == SDL_SCANCODE_F12) {
        if (!e.repeat) screenshot();
        return;
    }
    anyKey_ |= down;
    if (playback_) {  // a recording is shown: the player's keys only stop it
        if (down && e.keysym.scancode == SDL_SCANCODE_ESCAPE) stopPlayback_ = true;
        return;
    }
    if (measureLatency_ && down && !e.repeat && !keyPending_) {
        keyPending_ = true;
        keyTime_ = std::chrono::steady_clock::now();
        keyReads_ = kb::keyboardState.reads;
    }
    // The emulated keyboard repeats a held key itself, at the PC's rate.
    if (e.repeat) return;
    PcKey pc = pcKeyFor(e.keysym.scancode);
    if (pc.key.scanCode == 0) return;
    TimedEvent event{down ? TimedEvent::Kind::Press : TimedEvent::Kind::Release};
    event.key = pc.key;
    // Ctrl and Alt as the player holds them: what the program has been
    // handed so far may lag behind.
    bool ctrlOrAlt = SDL_GetModState() & (KMOD_CTRL | KMOD_ALT);
    if (down && pc.typesText && !ctrlOrAlt) {
        // The character comes with the text input that follows.
        event.key.textFollows = true;
        lastTextScan_ = event.key.scanCode;
    }
    schedule(event, e.timestamp);
}

// A gamepad plays as the keys: d-pad and left stick the arrows, A the Ctrl
// key, Start the Enter key, Back the Esc key. Pads come and go at any time;
// SDL closes a removed one itself.
void SdlHost::handlePad(const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERDEVICEADDED) {
        SDL_GameControllerOpen(e.cdevice.which);
        return;
    }
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        constexpr int threshold = 16000;
        int value = e.caxis.value, way = value > threshold ? 1 : value < -threshold ? -1 : 0;
        auto move = [&](int& was, int lessKey, int moreKey) {
            if (way == was) return;
            if (was) padKey(was < 0 ? lessKey : moreKey, false);
            if (way) padKey(way < 0 ? lessKey : moreKey, true);
            was = way;
        };
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) move(stickX_, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT);
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) move(stickY_, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN);
        return;
    }
    bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
    switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: padKey(SDL_SCANCODE_LEFT, down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: padKey(SDL_SCANCODE_RIGHT, down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: padKey(SDL_SCANCODE_UP, down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: padKey(SDL_SCANCODE_DOWN, down); break;
        case SDL_CONTROLLER_BUTTON_A: padKey(SDL_SCANCODE_LCTRL, down); break;
        case SDL_CONTROLLER_BUTTON_START: padKey(SDL_SCANCODE_RETURN, down); break;
        case SDL_CONTROLLER_BUTTON_BACK: padKey(SDL_SCANCODE_ESCAPE, down); break;
        default: break;
    }
}

void SdlHost::padKey(int sdlScancode, bool down) {
    anyKey_ |= down;
    TimedEvent event{down ? TimedEvent::Kind::Press : TimedEvent::Kind::Release};
    event.key = pcKeyFor(sdlScancode).key;
    schedule(event, SDL_GetTicks());
}

bool SdlHost::gpuDevicePresent() {
    std::error_code ec;
    return std::filesystem::exists("/dev/dri", ec) || std::filesystem::exists("/dev/nvidia0", ec);
}

bool SdlHost::softwareGl() const {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) != 0 || std::string_view(info.name).rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!name) return false;
    std::string_view renderer(reinterpret_cast<const char*>(name));
    return renderer.find("llvmpipe") != std::string_view::npos || renderer.find("softpipe") != std::string_view::npos ||
           renderer.find("Software") != std::string_view::npos;
}

void SdlHost::presentOnSurface(const platform::DisplayCapture& capture, const platform::DisplayCapture* before) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->format->BytesPerPixel != 4) return;
    bool graphics = capture.mode == 0x13;
    platform::RgbImage text;
    if (!graphics) text = platform::renderDisplay(capture);
    int sw = graphics ? 320 : text.width, sh = graphics ? 200 : text.height;
    Rect r = pictureRect(sw, sh, surface->w, surface->h);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    // The black bars round the picture, once per window size and picture
    // place: only what the picture does not cover (a text screen after a
    // picture would otherwise keep the picture's edges).
    if (clearedW_ != surface->w || clearedH_ != surface->h || clearedFor_ != r) {
        auto clearRows = [&](int from, int to) {
            if (to > from)
                std::memset(pixels + static_cast<std::size_t>(from) * surface->pitch, 0,
                            static_cast<std::size_t>(surface->pitch) * (to - from));
        };
        clearRows(0, r.y);
        clearRows(r.y + r.h, surface->h);
        for (int y = r.y; y < r.y + r.h; ++y) {
            std::uint8_t* line = pixels + static_cast<std::size_t>(y) * surface->pitch;
            std::memset(line, 0, 4 * static_cast<std::size_t>(r.x));
            std::memset(line + 4 * (r.x + r.w), 0, 4 * static_cast<std::size_t>(surface->w - r.x - r.w));
        }
        clearedW_ = surface->w;
        clearedH_ = surface->h;
        clearedFor_ = r;
        before = nullptr;  // and the whole picture drawn and sent
    }
    std::uint32_t colours[256];
    if (graphics)
        for (int i = 0; i < 256; ++i)
            colours[i] = SDL_MapRGB(surface->format, platform::dacLevel(capture.dac[3 * i]),
                                    platform::dacLevel(capture.dac[3 * i + 1]), platform::dacLevel(capture.dac[3 * i + 2]));
    // Which source column each window column shows, once per frame.
    static thread_local std::vector<int> column;
    column.resize(static_cast<std::size_t>(r.w));
    for (int x = 0; x < r.w; ++x) column[x] = x * sw / r.w;
    int lastSource = -1;
    bool lastChanged = true;
    std::vector<SDL_Rect> dirty;
    for (int y = 0; y < r.h; ++y) {
        int sy = y * sh / r.h;
        if (sy != lastSource && before) {
            lastChanged = std::memcmp(&capture.picture[static_cast<std::size_t>(sy) * 320],
                                      &before->picture[static_cast<std::size_t>(sy) * 320], 320) != 0;
            if (!lastChanged) {
                lastSource = sy;
                continue;
            }
        } else if (sy == lastSource && !lastChanged) {
            continue;
        }
        if (!dirty.empty() && dirty.back().y + dirty.back().h == r.y + y) {
            ++dirty.back().h;
        } else {
            dirty.push_back({r.x, r.y + y, r.w, 1});
        }
        // Each source row is drawn once, straight into the window; the rows
        // that repeat it are copies of the one above.
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(r.y + y) * surface->pitch) + r.x;
        if (sy == lastSource) {
            std::memcpy(row, reinterpret_cast<const std::uint8_t*>(row) - surface->pitch, 4 * static_cast<std::size_t>(r.w));
            continue;
        }
        if (graphics && r.w % 320 == 0) {  // a whole enlargement: each pixel k times over
            const std::uint8_t* src = &capture.picture[static_cast<std::size_t>(sy) * 320];
            const int k = r.w / 320;
            std::uint32_t* to = row;
            for (int x = 0; x < 320; ++x, to += k) std::fill_n(to, k, colours[src[x]]);
        } else if (graphics) {
            const std::uint8_t* src = &capture.picture[static_cast<std::size_t>(sy) * 320];
            for (int x = 0; x < r.w; ++x) row[x] = colours[src[column[x]]];
        } else {
            const std::uint8_t* src = &text.rgb[static_cast<std::size_t>(sy) * sw * 3];
            std::uint32_t last = 0xFFFFFFFF, mapped = 0;  // text comes in runs of one colour
            for (int x = 0; x < r.w; ++x) {
                const std::uint8_t* px = src + 3 * column[x];
                std::uint32_t rgb = (std::uint32_t{px[0]} << 16) | (px[1] << 8) | px[2];
                if (rgb != last) mapped = SDL_MapRGB(surface->format, px[0], px[1], px[2]), last = rgb;
                row[x] = mapped;
            }
        }
        lastSource = sy;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (before) {
        if (!dirty.empty()) SDL_UpdateWindowSurfaceRects(window_, dirty.data(), static_cast<int>(dirty.size()));
    } else {
        SDL_UpdateWindowSurface(window_);
    }
}

namespace {
// Taken while the program loads, before main: the start of the program.
const std::chrono::steady_clock::time_point programStart = std::chrono::steady_clock::now();
}  // namespace

void SdlHost::present(std::uint64_t retrace) {
    shownRetrace_ = retrace;
    platform::DisplayCapture capture = platform::captureDisplay(retrace);
    int outW = 0, outH = 0;
    if (useSurface_) {
        SDL_GetWindowSize(window_, &outW, &outH);
    } else {
        SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    }
    // An unchanged picture in an unchanged window is left as it is shown.
    bool same = shownValid_ && capture.mode == shown_.mode && capture.dac == shown_.dac &&
                capture.picture == shown_.picture && capture.blinkOn == shown_.blinkOn &&
                capture.cursorOn == shown_.cursorOn && capture.cursorColumn == shown_.cursorColumn &&
                capture.cursorRow == shown_.cursorRow && outW == shownW_ && outH == shownH_;
    if (same) return;
    if (keyPending_ && kb::keyboardState.reads > keyReads_) {
        latencies_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - keyTime_).count() * 70.0);
        keyPending_ = false;
    }
    if (measureLatency_ && audio_ && pacing_.soundPaces()) {
        // What is still to be played before this moment's sound: the ring,
        // and about half a device buffer on its way out.
        double behind = static_cast<double>(ring_.buffered()) + soundDeviceStats.bufferFrames / 2.0;
        behindSum_ += behind;
        behindMost_ = std::max(behindMost_, behind);
        ++behindFrames_;
    }
    if (useSurface_) {
        // Only the rows that changed, when nothing else did.
        bool rowsOnly = shownValid_ && capture.mode == 0x13 && shown_.mode == 0x13 && capture.dac == shown_.dac &&
                        outW == shownW_ && outH == shownH_;
        presentOnSurface(capture, rowsOnly ? &shown_ : nullptr);
    }
    bool first = !shownValid_;
    shown_ = std::move(capture);
    shownValid_ = true;
    shownW_ = outW;
    shownH_ = outH;
    if (!useSurface_) presentThroughRenderer(outW, outH);
    if (first) {
        if (measureLatency_) reportFirstFrame();
        // Gamepads are looked for once the window shows something: the pads
        // already plugged in arrive as added devices like any other.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            std::fprintf(stderr, "plumpedal: no gamepads (%s)\n", SDL_GetError());
    }
}

void SdlHost::reportFirstFrame() {
    // Also on the wall clock, so a caller can count from before the program
    // was loaded at all.
    auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::fprintf(stderr, "plumpedal: first frame presented %.1f ms after the start (wall clock %lld ns)\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - programStart).count(),
                 static_cast<long long>(wall.count()));
}

void SdlHost::presentThroughRenderer(int outW, int outH) {
    const platform::DisplayCapture& capture2 = shown_;
    platform::RgbImage image = platform::renderDisplay(capture2);
    if (!texture_ || textureW_ != image.width || textureH_ != image.height) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, image.width, image.height);
        textureW_ = image.width;
        textureH_ = image.height;
    }
    SDL_UpdateTexture(texture_, nullptr, image.rgb.data(), image.width * 3);
    Rect r = pictureRect(image.width, image.height, outW, outH);
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    SDL_RenderPresent(renderer_);
}

void SdlHost::screenshot() {
    platform::RgbImage image = platform::renderDisplay(platform::captureDisplay(shownRetrace_));
    std::filesystem::path dir = settings_.workingDirectory / "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    char stamp[64];
    std::time_t t = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "plumpedal-%Y%m%d-%H%M%S", std::localtime(&t));
    // Two in one second do not overwrite each other.
    std::filesystem::path file = dir / (std::string(stamp) + ".png");
    for (int k = 2; std::filesystem::exists(std::filesystem::symlink_status(file, ec)) && k < 100; ++k)
        file = dir / (std::string(stamp) + "-" + std::to_string(k) + ".png");
    // Made new and renamed into place: never written through a link.
    std::filesystem::path temporary;
    int fd = platform::dos::createTemporary(file, 0644, temporary);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    bool ok = f && hosts::png::write(f, {image.width, image.height, image.rgb}) && std::fflush(f) == 0;
    if (f) {
        int kept = ok ? ::dup(fd) : -1;
        std::fclose(f);
        ok = kept >= 0 && platform::dos::commitTemporary(kept, temporary, file);
        if (!ok) ::unlink(temporary.c_str());
    } else if (fd >= 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
    }
    std::fprintf(stderr, ok ? "plumpedal: screenshot %s\n" : "plumpedal: cannot write %s\n", file.c_str());
}

void SdlHost::holdLastScreen() {
    if (closed_) return;
    anyKey_ = false;
    try {
        while (!anyKey_) advanceTo(now() + platform::milliseconds(10));
    } catch (const WindowClosed&) {
    }
}

}  // namespace hosts::window

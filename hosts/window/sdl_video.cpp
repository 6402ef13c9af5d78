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

#include "hosts/png/png_file.h"
#include "hosts/screen/scaling.h"
#include "hosts/session/stop_signals.h"
#include "hosts/speakers/audio_render.h"
#include "hosts/window/messages.h"
#include "hosts/window/note.h"
#include "hosts/window/overlay.h"
#include "hosts/window/window_icon.h"
#include "hosts/window/x11_size.h"
#include "platform/cp865.h"
#include "platform/display.h"
#include "platform/dos.h"

namespace hosts::window {

using platform::ProgramTime;
namespace kb = platform::keyboard;
using hosts::session::TimedEvent;

std::function<void()> onDisplayLost;

namespace {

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
    if (onDisplayLost) onDisplayLost();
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

// Taken while the program loads, before main: the start of the program.
const std::chrono::steady_clock::time_point programStart = std::chrono::steady_clock::now();

}  // namespace

void SdlHost::closeVideo() {
    // A window destroyed from outside is not destroyed again: X would
    // answer with an error after SDL has given Xlib back its own handler,
    // which ends the process. The connection goes with the process.
    if (windowGone) return;
    if (sharpTexture_) SDL_DestroyTexture(sharpTexture_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

void SdlHost::openWindow() {
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "Plumpedal");
    // The window class and app id are the desktop entry's id, so that the
    // desktop finds the entry (and its icon) for the window. SDL 2 reads
    // them from the environment, not as hints; a player's own setting stays.
    setenv("SDL_VIDEO_X11_WMCLASS", "no.knurrvik.Plumpedal", 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", "no.knurrvik.Plumpedal", 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    // Without a display SDL falls back to drivers that show nothing; a player
    // would see a game running nowhere. Only when asked for by name are they used.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!asked || !*asked) &&
        (std::string_view(driver) == "offscreen" || std::string_view(driver) == "dummy")) {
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
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("Plumpedal", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
    windowedW_ = w;
    windowedH_ = h;
    setWindowIcon(window_);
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
    if (!renderer_ && !useSurface_)
        throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_StartTextInput();
}

void SdlHost::pump() {
    lastPump_ = std::chrono::steady_clock::now();
    input_.newBatch();
    if (settings_.quitAfter > 0 && lastPump_ - start_ > std::chrono::duration<double>(settings_.quitAfter)) {
        if (playback_) stopPlayback_ = true;
        schedule({session::TimedEvent::Kind::End}, SDL_GetTicks());
    }
    if (session::stopSignalHeard() && !stopHeard_) {
        stopHeard_ = true;
        if (playback_) stopPlayback_ = true;
        schedule({session::TimedEvent::Kind::End}, SDL_GetTicks());
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (windowGone) break;
        switch (e.type) {
            case SDL_QUIT:
                if (playback_) stopPlayback_ = true;
                schedule({session::TimedEvent::Kind::End}, e.quit.timestamp);
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                    if (settings_.pauseOnFocusLoss && !paused_) setPaused(true, true);
                } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                           e.window.event == SDL_WINDOWEVENT_RESTORED) {
                    if (paused_ && pausedByFocus_) setPaused(false, true);
                } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) windowSized();
                    redraw_ = true;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) barClicked(e.button.x, e.button.y, true);
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.state & SDL_BUTTON_LMASK) barClicked(e.motion.x, e.motion.y, false);
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) draggingBar_ = false;
                break;
            case SDL_KEYDOWN:
                handleKey(e.key, true);
                if (!e.key.repeat) testStatus_.keyTaken(paused_);
                break;
            case SDL_KEYUP:
                handleKey(e.key, false);
                testStatus_.releaseTaken();
                break;
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
            case SDL_CONTROLLERAXISMOTION: handlePad(e); break;
            case SDL_TEXTINPUT: {
                if (playback_ || paused_ || lastKeyRepeated_) break;
                std::string text = platform::utf8ToCp865(e.text.text);
                for (char c : text) {
                    session::TimedEvent typed{session::TimedEvent::Kind::Typed};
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

std::string SdlHost::noteText() const {
    if (helpShown_) return std::string(kHelpText);
    if (std::chrono::steady_clock::now() < shortNoteUntil_) return shortNote_;
    if (!heldNoteShown_.empty()) return platform::utf8ToCp865(heldNoteShown_);
    if (paused_) return "Paused";
    return {};
}

void SdlHost::retraceBegins(std::uint64_t n) {
    testStatus_.retrace(n);
    if (onRetrace) onRetrace(n);
    if (playback_) return viewerRetrace(n);
    // A short note shows for a moment after each change, then goes.
    bool noting = std::chrono::steady_clock::now() < shortNoteUntil_;
    if (noting || noted_) redraw_ = true;
    noted_ = noting;
    present(n);
    // The program looks at the keyboard when its wait for this retrace
    // ends: what the player did up to now is handed over before that.
    pump();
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

void SdlHost::presentOnSurface(const platform::DisplayCapture& capture, const platform::DisplayCapture* before,
                               int outW, int outH) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->format->BytesPerPixel != 4) return;
    // The surface has SDL's size; what is drawn is laid out for the part
    // of it the window shows.
    const int w = std::min(surface->w, outW), h = std::min(surface->h, outH);
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    const SDL_PixelFormat& f = *surface->format;
    hosts::screen::PixelFormat format{f.Rshift, f.Gshift, f.Bshift, f.Amask};
    // The viewer's bar below the picture lies on the bars round it: they
    // are black again once it is drawn anew, or gone.
    if (barOffPicture_) enlarger_.barsDrawnOver();
    hosts::screen::Drawn drawn = enlarger_.draw(capture, before, scale_, {pixels, surface->pitch / 4, w, h}, format);
    const std::string note = noteText();
    const bool bar = playback_ && viewer_.barShown();
    const std::vector<std::string> barLines = bar ? viewer_.barLines(shownRetrace_) : std::vector<std::string>{};
    if (drawOverlay({pixels, surface->pitch / 4, w, h}, format, drawn.picture,
                    {note, bar ? &barLines : nullptr, viewer_.progress(shownRetrace_)}))
        drawn.whole = true;  // the whole picture sent, note, bar and all
    barOffPicture_ =
        bar && viewerBarBox(barLines.size(), drawn.picture, {0, 0, w, h}).y >= drawn.picture.y + drawn.picture.h;
    barPicture_ = drawn.picture;
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (drawn.whole) {
        SDL_UpdateWindowSurface(window_);
    } else if (!drawn.rows.empty()) {
        std::vector<SDL_Rect> dirty;
        for (const auto& rows : drawn.rows) dirty.push_back({drawn.picture.x, rows.y, drawn.picture.w, rows.h});
        SDL_UpdateWindowSurfaceRects(window_, dirty.data(), static_cast<int>(dirty.size()));
    }
}

void SdlHost::present(std::uint64_t retrace) {
    shownRetrace_ = retrace;
    platform::DisplayCapture capture = platform::captureDisplay(retrace);
    if (ghost_) ghost_->drawOver(capture, retrace);  // over the window's copy alone
    int outW = 0, outH = 0;
    outputSize(outW, outH);
    // An unchanged picture in an unchanged window is left as it is shown.
    bool same = !redraw_ && shownValid_ && capture == shown_ && outW == shownW_ && outH == shownH_;
    if (same) return;
    if (keyPending_ && kb::keyboardState.reads > keyReads_) {
        latencies_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - keyTime_).count() * 70.0);
        keyPending_ = false;
    }
    if (measureLatency_ && audio_ && pacing_.soundPaces()) {
        // What is still to be played before this moment's sound: the ring,
        // and about half a device buffer on its way out.
        double behind = static_cast<double>(ring_.buffered()) + speakers::soundDeviceStats.bufferFrames / 2.0;
        behindSum_ += behind;
        behindMost_ = std::max(behindMost_, behind);
        ++behindFrames_;
    }
    if (useSurface_) {
        // What the surface shows, unless the window asks for all of it
        // again: the enlarger then draws only the rows that changed.
        presentOnSurface(capture, !redraw_ && shownValid_ ? &shown_ : nullptr, outW, outH);
    }
    bool first = !shownValid_;
    redraw_ = false;
    shown_ = std::move(capture);
    shownValid_ = true;
    shownW_ = outW;
    shownH_ = outH;
    if (!useSurface_) presentThroughRenderer(outW, outH);
    if (first) {
        if (measureLatency_) reportFirstFrame();
        // Gamepads are looked for once the window shows something: the pads
        // already plugged in arrive as added devices like any other.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) say(std::string("no gamepads (") + SDL_GetError() + ")");
    }
}

void SdlHost::outputSize(int& w, int& h) const {
    if (useSurface_) {
        SDL_GetWindowSize(window_, &w, &h);
    } else {
        SDL_GetRendererOutputSize(renderer_, &w, &h);
    }
    // Asked for the whole screen, SDL takes the window to have its size at
    // once, and goes on doing so where no window manager ever gives it:
    // the picture is laid out for the window as it really is.
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP)) return;
    int realW = 0, realH = 0;
    if (!realWindowSize(window_, realW, realH)) return;
    int sdlW = 0, sdlH = 0;
    SDL_GetWindowSize(window_, &sdlW, &sdlH);
    if (realW >= sdlW && realH >= sdlH) return;
    // In pixels, as the output is (a high-density screen has more of them).
    w = sdlW > 0 ? static_cast<int>(static_cast<long long>(w) * realW / sdlW) : w;
    h = sdlH > 0 ? static_cast<int>(static_cast<long long>(h) * realH / sdlH) : h;
}

void SdlHost::reportFirstFrame() {
    // Also on the wall clock, so a caller can count from before the program
    // was loaded at all.
    auto wall =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::fprintf(stderr, "plumpedal: first frame presented %.1f ms after the start (wall clock %lld ns)\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - programStart).count(),
                 static_cast<long long>(wall.count()));
}

void SdlHost::presentThroughRenderer(int outW, int outH) {
    platform::RgbImage image = platform::renderDisplay(shown_);
    if (!texture_ || textureW_ != image.width || textureH_ != image.height) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, image.width, image.height);
        textureW_ = image.width;
        textureH_ = image.height;
    }
    SDL_UpdateTexture(texture_, nullptr, image.rgb.data(), image.width * 3);
    Rect r = pictureRect(scale_, image.width, image.height, outW, outH);
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Texture* from = texture_;
    if (scale_ == ScaleMode::Sharp) {
        // Whole enlargements by nearest pixels into a texture of their own,
        // then the last fraction smoothly.
        int kw = std::max(1, r.w / image.width), kh = std::max(1, r.h / image.height);
        if (!sharpTexture_ || sharpW_ != kw * image.width || sharpH_ != kh * image.height) {
            if (sharpTexture_) SDL_DestroyTexture(sharpTexture_);
            sharpW_ = kw * image.width;
            sharpH_ = kh * image.height;
            sharpTexture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sharpW_, sharpH_);
            if (sharpTexture_) SDL_SetTextureScaleMode(sharpTexture_, SDL_ScaleModeLinear);
        }
        if (sharpTexture_ && SDL_SetRenderTarget(renderer_, sharpTexture_) == 0) {
            SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            from = sharpTexture_;
        }
    }
    SDL_RenderCopy(renderer_, from, nullptr, &dst);
    barPicture_ = r;
    // The renderer cuts what it fills to its output; the note and the bar
    // are kept to it all the same, as on the window's own pixels.
    const Rect window{0, 0, outW, outH};
    auto fill = [&](int x, int y, int w, int h, std::uint32_t rgb) {
        SDL_SetRenderDrawColor(renderer_, rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
        SDL_Rect box{x, y, w, h};
        SDL_RenderFillRect(renderer_, &box);
    };
    if (std::string note = noteText(); !note.empty()) drawNote(note, r, window, fill);
    if (playback_ && viewer_.barShown())
        drawViewerBar(viewer_.barLines(shownRetrace_), viewer_.progress(shownRetrace_), r, window, fill);
    SDL_RenderPresent(renderer_);
}

void SdlHost::screenshot() {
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
    bool ok = writePicture(file, platform::captureDisplay(shownRetrace_));
    say((ok ? "screenshot " : "cannot write ") + quotePath(file.string()));
}

void SdlHost::holdLastScreen(std::function<std::string()> note, std::function<bool(SDL_Scancode)> key) {
    if (closed_ || playback_) return;
    anyKey_ = false;
    heldNote_ = std::move(note);
    heldKey_ = std::move(key);
    // Said in the title, not over the program's last screen.
    SDL_SetWindowTitle(window_, "Plumpedal - any key closes the window");
    try {
        while (!anyKey_) {
            if (heldNote_) {
                // What the note says may change in another thread: drawn anew when it does.
                std::string text = heldNote_();
                if (text != heldNoteShown_) {
                    heldNoteShown_ = std::move(text);
                    redraw_ = true;
                }
            }
            advanceTo(now() + platform::milliseconds(10));
        }
    } catch (const WindowClosed&) {}
    heldNote_ = {};
    heldKey_ = {};
}

}  // namespace hosts::window

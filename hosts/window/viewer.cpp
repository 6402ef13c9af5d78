#include "hosts/window/viewer.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "hosts/png/png_file.h"
#include "hosts/session/input_file.h"
#include "hosts/window/sdl_host.h"
#include "platform/dos.h"
#include "platform/keyboard.h"

namespace hosts::window {

using platform::ProgramTime;
using Wall = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kRetracesPerSecond = hosts::viewer::kRetracesPerSecond;
// The bar shows this long after the viewer starts or is given a key.
constexpr auto kBarShown = std::chrono::seconds(3);
// While the program runs unpaced the window still answers this often.
constexpr auto kUnpacedPump = std::chrono::milliseconds(30);
constexpr auto kUnpacedPresent = std::chrono::milliseconds(16);
// The title while the run's last picture is held.
constexpr const char* kEndTitle = "Plumpedal - the end of the run (Esc closes the window)";

}  // namespace

void Viewer::begin(const hosts::session::Recording& r, const ViewerStart& start) {
    ViewerControls::begin(r, start);
    shownUntil_ = Wall::now() + kBarShown;
}

void Viewer::seekTo(double at, std::uint64_t shown) {
    seekAlong(at, shown);
    shownUntil_ = Wall::now() + kBarShown;
}

bool Viewer::key(SDL_Keycode key, std::uint64_t shown) {
    constexpr std::int64_t kSecond = kRetracesPerSecond, kMinute = 60 * kRetracesPerSecond;
    switch (key) {
        case SDLK_SPACE:
        case SDLK_PAUSE:
        case SDLK_F1:
            if (atEnd_)
                playAgain(shown);
            else
                togglePause();
            break;
        case SDLK_RIGHT: seekBy(5 * kSecond, shown); break;
        case SDLK_LEFT: seekBy(-5 * kSecond, shown); break;
        case SDLK_UP: seekBy(kMinute, shown); break;
        case SDLK_DOWN: seekBy(-kMinute, shown); break;
        case SDLK_HOME:
            if (atEnd_)
                playAgain(shown);
            else
                seek(1, shown);
            break;
        case SDLK_END: seekToEnd(shown); break;
        case SDLK_PERIOD: stepOn(shown); break;
        case SDLK_COMMA: stepBack(shown); break;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: slower(); break;
        case SDLK_PLUS:
        case SDLK_EQUALS:
        case SDLK_KP_PLUS: faster(); break;
        case SDLK_1:
        case SDLK_KP_1: setSpeed(kNormalSpeed); break;
        case SDLK_h: keysAlways_ = !keysAlways_; break;
        default: return false;
    }
    shownUntil_ = Wall::now() + kBarShown;
    return true;
}

void Viewer::holdAtEnd(std::uint64_t last) {
    atEnd_ = true;
    end_ = last;
    if (!paused()) togglePause();
    stayAtEnd();
}

void Viewer::playAgain(std::uint64_t shown) {
    seek(1, shown);
    if (paused()) togglePause();
}

bool Viewer::barShown() const { return paused() || keysAlways_ || Wall::now() < shownUntil_; }

// The number of lines sets the bar's height and where clicks land: three lines make a box of 3 *
// 18 + 18 = 72 pixels, or 144 on a picture at least 800 high.
std::vector<std::string> Viewer::barLines(std::uint64_t shown) const {
    return {statusLine(shown), "Space pause   Left Right 5 s   Down Up 1 min   Home End   , . one retrace",
            "- + speed (1/4x to 8x, fastest)   1 normal   H keys   Esc stop"};
}

bool writePicture(const std::filesystem::path& file, const platform::DisplayCapture& shown) {
    platform::RgbImage image = platform::renderDisplay(shown);
    std::filesystem::path temporary;
    int fd = platform::dos::createTemporary(file, 0644, temporary);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    bool ok = f && hosts::png::write(f, {image.width, image.height, image.rgb}) && std::fflush(f) == 0;
    if (f) {
        // fclose closes fd, but commitTemporary needs an open descriptor, so a duplicate is kept.
        // The fflush has already handed the buffered data to the system.
        int kept = ok ? ::dup(fd) : -1;
        std::fclose(f);
        ok = kept >= 0 && platform::dos::commitTemporary(kept, temporary, file);
        if (!ok) ::unlink(temporary.c_str());
    } else if (fd >= 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
    }
    return ok;
}

// --- the host's side of it ---

void SdlHost::restart(std::uint64_t at) {
    // The clock goes back first, since repace at the end takes its anchors from now().
    // stopPlayback_ is cleared because an end reached in the former run would stop this one too.
    restartClock();
    input_ = hosts::session::LiveInput();
    input_.play(settings_.play->events);
    stopPlayback_ = false;
    viewer_.startedAgain(at);
    shownRetrace_ = 0;
    nextScript_ = 0;
    repace();
}

void SdlHost::repace() {
    pacing_ = speakers::Pacing(audio_ ? &ring_ : nullptr, now());
    anchorWall_ = Wall::now();
    anchorTime_ = now();
    viewer_.repaced();
}

Wall::duration SdlHost::viewerWait(ProgramTime t) {
    if (viewer_.repaceWanted()) repace();
    if (viewer_.target() || viewer_.asFastAsItGoes()) return Wall::duration::zero();
    if (viewer_.speed() == 1) return pacing_.waitBefore(t);
    auto due = anchorWall_ + std::chrono::duration_cast<Wall::duration>(
                                 speakers::fromProgramTime(t > anchorTime_ ? t - anchorTime_ : 0) / viewer_.speed());
    return due - Wall::now();
}

bool SdlHost::viewerUnpaced() const { return viewer_.target() || viewer_.asFastAsItGoes(); }

void SdlHost::scriptKeys(std::uint64_t n) {
    // Input given by retrace, as the headless host hands it over; a
    // recording's cut ends the showing as its end line would.
    nextScript_ = hosts::session::deliverScript(settings_.play->script, nextScript_, n, now());
    // The recording's cut, or (for one that has neither a cut nor an exit)
    // the last retrace a recording can hold: the end of what it shows.
    if ((settings_.play->until && n >= *settings_.play->until) || n >= hosts::session::kMaxRetrace) holdAtCut(n);
}

void SdlHost::viewerRetrace(std::uint64_t n) {
    viewer_.reached(n);
    auto wall = Wall::now();
    if (viewer_.target() && n < *viewer_.target()) {
        scriptKeys(n);
        if (wall - lastPump_ >= kUnpacedPump) pump();
        return;
    }
    if (viewer_.target()) {
        viewer_.targetReached();
        redraw_ = true;
        repace();
    }
    if (viewer_.asFastAsItGoes() && !viewer_.paused() && wall - lastPresent_ < kUnpacedPresent) {
        scriptKeys(n);
        if (wall - lastPump_ >= kUnpacedPump) pump();
        return;
    }
    lastPresent_ = wall;
    if (viewer_.barShown() || barWasShown_) redraw_ = true;  // the time on the bar moves on
    barWasShown_ = viewer_.barShown();
    present(n);
    scriptKeys(n);
    pump();
    if (!viewer_.paused() && !viewer_.restart() && !viewer_.target()) return;
    // The retrace the program ends in is held at as the end, once it ends.
    if (viewer_.endsIn(n) && !viewer_.restart()) return;
    // Held at the start of this retrace: program time stands, as in a pause.
    ring_.stopCounting();
    redraw_ = true;
    present(n);
    while (viewer_.paused() && !viewer_.stepping() && !viewer_.restart() && !viewer_.target() && !stopPlayback_ &&
           !input_.ending()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pump();
        if (redraw_ || viewer_.barShown() != barWasShown_) {
            barWasShown_ = viewer_.barShown();
            redraw_ = true;
            present(n);
        }
    }
    viewer_.stepTaken();
    if (stopPlayback_) {
        closed_ = true;
        throw WindowClosed{};
    }
    if (viewer_.restart()) throw ViewerRestart{*viewer_.restart()};
    repace();
}

bool SdlHost::viewerKey(const SDL_KeyboardEvent& e) {
    // A held key may repeat seeks and single steps, but a repeating Space would flip the pause
    // back and forth, so other repeats are swallowed as handled. Escape and F12 return false and
    // stay with the caller.
    if (e.repeat && e.keysym.sym != SDLK_LEFT && e.keysym.sym != SDLK_RIGHT && e.keysym.sym != SDLK_COMMA &&
        e.keysym.sym != SDLK_PERIOD)
        return e.keysym.sym != SDLK_ESCAPE && e.keysym.sym != SDLK_F12;
    if (!viewer_.key(e.keysym.sym, shownRetrace_)) return false;
    redraw_ = true;
    return true;
}

void SdlHost::barClicked(int x, int y, bool press) {
    if (!playback_ || (!press && !draggingBar_)) return;
    if (press && !viewer_.barShown()) return;
    // The renderer's pixels are the window's coordinates on most screens;
    // on a dense one there are more of them.
    int winW = 0, winH = 0, outW = 0, outH = 0;
    SDL_GetWindowSize(window_, &winW, &winH);
    if (useSurface_ || SDL_GetRendererOutputSize(renderer_, &outW, &outH) != 0) outW = winW, outH = winH;
    if (winW > 0 && winH > 0) {
        x = static_cast<int>(static_cast<long long>(x) * outW / winW);
        y = static_cast<int>(static_cast<long long>(y) * outH / winH);
    }
    const std::size_t lines = viewer_.barLines(shownRetrace_).size();
    const Rect window{0, 0, outW, outH};
    std::optional<double> at = viewerBarPoint(x, y, lines, barPicture_, window);
    if (!at && draggingBar_) {
        // Dragged off the bar: the nearer end of it.
        const Rect bar = viewerTimeBar(lines, barPicture_, window);
        at = bar.w > 0 ? std::clamp(double(x - bar.x) / double(bar.w), 0.0, 1.0) : 0.0;
    }
    if (!at) return;
    draggingBar_ = true;
    viewer_.seekTo(*at, shownRetrace_);
    redraw_ = true;
}

void SdlHost::holdAtEnd() {
    if (closed_ || !playback_) return;  // a game played holds in holdLastScreen
    // The run's last retrace, on the picture the program left (as
    // `plumpedal-headless --snap end` writes it); program time stands.
    try {
        holdAt(retracesBegun());
    } catch (const WindowClosed&) {}
    closed_ = true;
}

void SdlHost::holdAtCut(std::uint64_t n) {
    // Where the recording was cut, on the picture shown then (as
    // `plumpedal-headless --snap end` writes it): held as at an exit,
    // and Esc or the window's close ends the session there.
    holdAt(n);
    closed_ = true;
    throw WindowClosed{};
}

void SdlHost::holdAt(std::uint64_t last) {
    viewer_.reached(last);
    viewer_.holdAtEnd(last);
    ring_.stopCounting();
    SDL_SetWindowTitle(window_, kEndTitle);
    redraw_ = true;
    present(last);
    barWasShown_ = viewer_.barShown();
    while (!stopPlayback_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pump();
        if (viewer_.restart()) {
            viewer_.leaveEnd();
            SDL_SetWindowTitle(window_, "Plumpedal");
            throw ViewerRestart{*viewer_.restart()};
        }
        // Nothing is past the end: a seek or a step on stays there.
        viewer_.stayAtEnd();
        if (redraw_ || viewer_.barShown() != barWasShown_) {
            barWasShown_ = viewer_.barShown();
            redraw_ = true;
            present(last);
        }
    }
}

void SdlHost::writeLastPicture() {
    if (!settings_.lastPicture || !shownValid_) return;
    if (!writePicture(*settings_.lastPicture, shown_))
        std::fprintf(stderr, "plumpedal: cannot write %s\n", settings_.lastPicture->c_str());
}

void playWithSeeks(SdlHost& host, const std::function<void()>& powerOnAgain, const std::function<void()>& program) {
    hosts::viewer::playWithSeeks(
        [&](std::uint64_t at) {
            host.restart(at);
            powerOnAgain();
        },
        program, [&] { host.holdAtEnd(); });
}

}  // namespace hosts::window

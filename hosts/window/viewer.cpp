#include "hosts/window/viewer.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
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

constexpr std::uint64_t kRetracesPerSecond = 70;
// The bar shows this long after the viewer starts or is given a key.
constexpr auto kBarShown = std::chrono::seconds(3);
// While the program runs unpaced the window still answers this often.
constexpr auto kUnpacedPump = std::chrono::milliseconds(30);
constexpr auto kUnpacedPresent = std::chrono::milliseconds(16);

bool wholeNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::optional<int> parseSpeed(std::string_view text) {
    static constexpr std::string_view kNames[][2] = {{"1/4", "0.25"}, {"1/2", "0.5"}, {"1", "1x"},       {"2", "2x"},
                                                     {"4", "4x"},     {"8", "8x"},    {"max", "fastest"}};
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (text == kNames[i][0] || text == kNames[i][1]) return static_cast<int>(i);
    return std::nullopt;
}

std::string speedName(int speed) {
    static const char* const kNames[] = {"1/4x", "1/2x", "1x", "2x", "4x", "8x", "as fast as it goes"};
    return kNames[speed];
}

std::optional<std::uint64_t> parseViewerTime(std::string_view text) {
    std::uint64_t value = 0;
    if (!text.empty() && text[0] == 'r') {
        if (!wholeNumber(text.substr(1), value) || value == 0 || value > hosts::session::kMaxRetrace)
            return std::nullopt;
        return value;
    }
    // [[H:]M:]S[.fraction]: each part before the seconds is a whole number.
    std::uint64_t whole = 0;
    std::string_view seconds = text;
    for (int parts = 0; seconds.find(':') != std::string_view::npos; ++parts) {
        auto colon = seconds.find(':');
        if (parts == 2 || !wholeNumber(seconds.substr(0, colon), value)) return std::nullopt;
        whole = whole * 60 + value;
        seconds.remove_prefix(colon + 1);
        if (whole > 3'600'000) return std::nullopt;
    }
    auto dot = seconds.find('.');
    if (!wholeNumber(seconds.substr(0, dot), value) || (whole && value > 59)) return std::nullopt;
    std::uint64_t retraces = (whole * 60 + value) * kRetracesPerSecond;
    if (dot != std::string_view::npos) {
        std::string_view fraction = seconds.substr(dot + 1);
        std::uint64_t digits = 0;
        if (fraction.empty() || fraction.size() > 6 || !wholeNumber(fraction, digits)) return std::nullopt;
        retraces += digits * kRetracesPerSecond / static_cast<std::uint64_t>(std::pow(10, fraction.size()));
    }
    if (retraces > hosts::session::kMaxRetrace) return std::nullopt;
    return std::max<std::uint64_t>(retraces, 1);
}

std::string retraceTime(std::uint64_t retrace) {
    std::uint64_t hundredths = retrace * 100 / kRetracesPerSecond, s = hundredths / 100;
    char text[40];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%02llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60),
                      static_cast<unsigned long long>(hundredths % 100));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60), static_cast<unsigned long long>(hundredths % 100));
    return text;
}

void Viewer::begin(const hosts::session::Recording& r, const ViewerStart& start) {
    // The run's length as far as the recording tells it: its last key or
    // its cut. A session that ends by the program's own exit runs a little
    // past its last key; the bar grows as it is played.
    length_ = r.until.value_or(1);
    if (!r.events.empty()) length_ = std::max(length_, platform::retraceAt(r.events.back().at));
    if (!r.script.empty()) length_ = std::max(length_, r.script.back().retrace);
    speed_ = start.speed;
    paused_ = start.paused;
    if (start.at > 1) target = start.at;
    shownUntil_ = Wall::now() + kBarShown;
}

void Viewer::seek(std::uint64_t to, std::uint64_t shown) {
    to = std::clamp<std::uint64_t>(to, 1, hosts::session::kMaxRetrace);
    target.reset();
    restart.reset();
    if (to <= shown)
        restart = to;
    else
        target = to;
}

void Viewer::seekTo(double at, std::uint64_t shown) {
    const auto to = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::lround(at * double(length_))));
    // A drag goes on sending where it is: the same place is not sought again.
    if (to != (restart ? *restart : target ? *target : shown)) seek(to, shown);
    shownUntil_ = Wall::now() + kBarShown;
}

bool Viewer::key(SDL_Keycode key, std::uint64_t shown) {
    constexpr std::uint64_t kSecond = kRetracesPerSecond, kMinute = 60 * kRetracesPerSecond;
    // Seeks count from where a seek under way is going.
    std::uint64_t from = restart ? *restart : target ? *target : shown;
    auto back = [&](std::uint64_t by) { seek(from > by ? from - by : 1, shown); };
    constexpr int kFastest = static_cast<int>(std::size(kViewerSpeeds)) - 1;
    switch (key) {
        case SDLK_SPACE:
        case SDLK_PAUSE:
        case SDLK_F1:
            paused_ = !paused_;
            repace = true;
            break;
        case SDLK_RIGHT: seek(from + 5 * kSecond, shown); break;
        case SDLK_LEFT: back(5 * kSecond); break;
        case SDLK_UP: seek(from + kMinute, shown); break;
        case SDLK_DOWN: back(kMinute); break;
        case SDLK_HOME: seek(1, shown); break;
        case SDLK_END: seek(length_, shown); break;
        case SDLK_PERIOD:
            // One retrace on, held there.
            if (!paused_) {
                paused_ = true;
            } else {
                step = !target && !restart;
                if (!step) seek(from + 1, shown);
            }
            break;
        case SDLK_COMMA:
            paused_ = true;
            back(1);
            break;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            speed_ = std::max(speed_ - 1, 0);
            repace = true;
            break;
        case SDLK_PLUS:
        case SDLK_EQUALS:
        case SDLK_KP_PLUS:
            speed_ = std::min(speed_ + 1, kFastest);
            repace = true;
            break;
        case SDLK_1:
        case SDLK_KP_1:
            speed_ = kNormalSpeed;
            repace = true;
            break;
        case SDLK_h: keysAlways_ = !keysAlways_; break;
        default: return false;
    }
    shownUntil_ = Wall::now() + kBarShown;
    return true;
}

bool Viewer::barShown() const { return paused_ || keysAlways_ || Wall::now() < shownUntil_; }

std::vector<std::string> Viewer::barLines(std::uint64_t shown) const {
    std::string state = paused_ ? "Paused" : speedName(speed_);
    if (speed_ != kNormalSpeed && !paused_) state += ", silent";
    return {retraceTime(shown) + " / " + retraceTime(std::max(length_, shown)) + "   retrace " + std::to_string(shown) +
                "   " + state,
            "Space pause   Left Right 5 s   Down Up 1 min   Home End   , . one retrace",
            "- + speed (1/4x to 8x, fastest)   1 normal   H keys   Esc stop"};
}

bool writePicture(const std::filesystem::path& file, const platform::DisplayCapture& shown) {
    platform::RgbImage image = platform::renderDisplay(shown);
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
    return ok;
}

// --- the host's side of it ---

void SdlHost::restart(std::uint64_t at) {
    restartClock();
    input_ = hosts::session::LiveInput();
    input_.play(settings_.play->events);
    stopPlayback_ = false;
    viewer_.restart.reset();
    viewer_.target = at > 1 ? std::optional<std::uint64_t>(at) : std::nullopt;
    shownRetrace_ = 0;
    nextScript_ = 0;
    repace();
}

void SdlHost::repace() {
    pacing_ = speakers::Pacing(audio_ ? &ring_ : nullptr, now());
    anchorWall_ = Wall::now();
    anchorTime_ = now();
    viewer_.repace = false;
}

Wall::duration SdlHost::viewerWait(ProgramTime t) {
    if (viewer_.repace) repace();
    if (viewer_.target || viewer_.asFastAsItGoes()) return Wall::duration::zero();
    if (viewer_.speed() == 1) return pacing_.waitBefore(t);
    auto due = anchorWall_ + std::chrono::duration_cast<Wall::duration>(
                                 speakers::fromProgramTime(t > anchorTime_ ? t - anchorTime_ : 0) / viewer_.speed());
    return due - Wall::now();
}

bool SdlHost::viewerUnpaced() const { return viewer_.target || viewer_.asFastAsItGoes(); }

void SdlHost::scriptKeys(std::uint64_t n) {
    // Input given by retrace, as the headless host hands it over; a
    // recording's cut ends the showing as its end line would.
    const auto& script = settings_.play->script;
    for (; nextScript_ < script.size() && script[nextScript_].retrace <= n; ++nextScript_) {
        const hosts::session::ScriptEvent& e = script[nextScript_];
        if (e.press)
            platform::keyboard::keyPressed(e.key, now());
        else
            platform::keyboard::keyReleased(e.key);
    }
    if (settings_.play->until && n >= *settings_.play->until) stopPlayback_ = true;
}

void SdlHost::viewerRetrace(std::uint64_t n) {
    viewer_.reached(n);
    auto wall = Wall::now();
    if (viewer_.target && n < *viewer_.target) {
        scriptKeys(n);
        if (wall - lastPump_ >= kUnpacedPump) pump();
        return;
    }
    if (viewer_.target) {
        viewer_.target.reset();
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
    if (!viewer_.paused() && !viewer_.restart && !viewer_.target) return;
    // Held at the start of this retrace: program time stands, as in a pause.
    ring_.stopCounting();
    redraw_ = true;
    present(n);
    while (viewer_.paused() && !viewer_.step && !viewer_.restart && !viewer_.target && !stopPlayback_ &&
           !input_.ending()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pump();
        if (redraw_ || viewer_.barShown() != barWasShown_) {
            barWasShown_ = viewer_.barShown();
            redraw_ = true;
            present(n);
        }
    }
    viewer_.step = false;
    if (stopPlayback_) {
        closed_ = true;
        throw WindowClosed{};
    }
    if (viewer_.restart) throw ViewerRestart{*viewer_.restart};
    repace();
}

bool SdlHost::viewerKey(const SDL_KeyboardEvent& e) {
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
    std::optional<double> at = viewerBarPoint(x, y, lines, barPicture_);
    if (!at && draggingBar_) {
        // Dragged off the bar: the nearer end of it.
        const Rect bar = viewerTimeBar(lines, barPicture_);
        at = bar.w > 0 ? std::clamp(double(x - bar.x) / double(bar.w), 0.0, 1.0) : 0.0;
    }
    if (!at) return;
    draggingBar_ = true;
    viewer_.seekTo(*at, shownRetrace_);
    redraw_ = true;
}

void SdlHost::writeLastPicture() {
    if (!settings_.lastPicture || !shownValid_) return;
    if (!writePicture(*settings_.lastPicture, shown_))
        std::fprintf(stderr, "plumpedal: cannot write %s\n", settings_.lastPicture->c_str());
}

void playWithSeeks(SdlHost& host, const std::function<void()>& powerOnAgain, const std::function<void()>& program) {
    for (;;) {
        try {
            program();
            return;
        } catch (const ViewerRestart& r) {
            platform::dos::closeAllFiles();
            host.restart(r.at);
            powerOnAgain();
        }
    }
}

}  // namespace hosts::window

// The viewer of `plumpedal --play`: a recording shown with controls. It
// can be paused, slowed to 1/4 or sped to 8 times (or as fast as it goes),
// stepped a retrace at a time and sought to any retrace. A seek forward
// runs the program on without pacing or pictures until that retrace; a
// seek back plays the recording again from its start the same way (the
// program runs far faster than real time unpaced). Every hold falls at the
// start of a retrace, so what the window shows then is what
// `plumpedal-headless --snap N` writes. Sound plays only at 1x.
//
// The bar (time, length, speed, keys) is the window's own, drawn over the
// picture as the notes are; the emulated screen is never touched.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/session/recording.h"
#include "hosts/window/note.h"
#include "platform/display.h"

namespace hosts::window {

// The speeds in turn; 0 is as fast as it goes.
inline constexpr double kViewerSpeeds[] = {0.25, 0.5, 1, 2, 4, 8, 0};
inline constexpr int kNormalSpeed = 2;

// How the viewer starts (--speed, --at, --paused).
struct ViewerStart {
    int speed = kNormalSpeed;  // of kViewerSpeeds
    std::uint64_t at = 0;  // a retrace to seek to first; 0: none
    bool paused = false;
};

// "1/4", "0.25", "2", "8", "max" and so on: the index in kViewerSpeeds.
std::optional<int> parseSpeed(std::string_view text);
// A time in the run: [[H:]M:]S[.fraction] seconds, or rN for retrace N
// (70 a second, from 1). None when it is neither (or past 1,000 hours).
std::optional<std::uint64_t> parseViewerTime(std::string_view text);
std::string speedName(int speed);
// m:ss.cc (or h:mm:ss.cc) of a retrace.
std::string retraceTime(std::uint64_t retrace);

// Thrown to play the recording again from its start, up to `at`.
struct ViewerRestart {
    std::uint64_t at;
};

class Viewer {
public:
    void begin(const hosts::session::Recording& recording, const ViewerStart& start);
    // A key pressed while a recording is shown, `shown` the retrace on
    // screen: true when it is one of the viewer's.
    bool key(SDL_Keycode key, std::uint64_t shown);
    void seek(std::uint64_t to, std::uint64_t shown);
    // A click on the time bar, `at` of the way along (0 to 1).
    void seekTo(double at, std::uint64_t shown);
    // The retrace the window reached.
    void reached(std::uint64_t retrace) { length_ = std::max(length_, retrace); }

    bool paused() const { return paused_; }
    double speed() const { return kViewerSpeeds[speed_]; }
    bool asFastAsItGoes() const { return speed_ == static_cast<int>(std::size(kViewerSpeeds)) - 1; }
    // Seeking forward: run unpaced, nothing shown, up to here.
    std::optional<std::uint64_t> target;
    // Seeking back: the program is to start again (then seek to this).
    std::optional<std::uint64_t> restart;
    bool step = false;  // paused: one retrace on, then held again
    bool soundOn() const { return speed_ == kNormalSpeed && !paused_ && !target && !restart; }
    // The speed or the pause changed: the host paces afresh.
    bool repace = false;

    // The bar, and whether it is shown now.
    bool barShown() const;
    std::vector<std::string> barLines(std::uint64_t shown) const;
    double progress(std::uint64_t shown) const { return length_ ? std::min(1.0, double(shown) / double(length_)) : 0; }
    std::uint64_t length() const { return length_; }

private:
    int speed_ = kNormalSpeed;
    bool paused_ = false;
    bool keysAlways_ = false;
    std::uint64_t length_ = 1;
    std::chrono::steady_clock::time_point shownUntil_{};
};

// The bar over the bottom of the picture, for `lines` lines of text: the
// whole box and its time bar.
inline int viewerBarScale(const Rect& picture) { return picture.h >= 800 ? 2 : 1; }
inline Rect viewerBarBox(std::size_t lines, const Rect& picture) {
    const int scale = viewerBarScale(picture);
    const int h = (static_cast<int>(lines) * 18 + 18) * scale;
    return {picture.x, picture.y + picture.h - h, picture.w, h};
}
inline Rect viewerTimeBar(std::size_t lines, const Rect& picture) {
    const int scale = viewerBarScale(picture);
    const Rect box = viewerBarBox(lines, picture);
    return {box.x + 8 * scale, box.y + 6 * scale, box.w - 16 * scale, 6 * scale};
}
// Where in the run a click at (x, y) on the bar points, 0 to 1 (the time
// bar's ends and beyond them the start and the end); none off the bar.
inline std::optional<double> viewerBarPoint(int x, int y, std::size_t lines, const Rect& picture) {
    const Rect box = viewerBarBox(lines, picture), bar = viewerTimeBar(lines, picture);
    if (x < box.x || x >= box.x + box.w || y < box.y || y >= box.y + box.h || bar.w <= 0) return std::nullopt;
    return std::clamp(double(x - bar.x) / double(bar.w), 0.0, 1.0);
}

template <typename Fill>
void drawViewerBar(const std::vector<std::string>& lines, double progress, const Rect& picture, Fill fill) {
    const int scale = viewerBarScale(picture);
    const Rect box = viewerBarBox(lines.size(), picture), bar = viewerTimeBar(lines.size(), picture);
    fill(box.x, box.y, box.w, box.h, 0x101018u);
    fill(bar.x, bar.y, bar.w, bar.h, 0x404858u);
    fill(bar.x, bar.y, static_cast<int>(bar.w * progress), bar.h, 0xE0B040u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        drawText(lines[i], bar.x, box.y + (16 + static_cast<int>(i) * 18) * scale, scale,
                 i == 0 ? 0xF0F0F0u : 0xB0B8C8u, fill);
}

class SdlHost;
// Runs `program`, and again from the start (the machine powered on anew by
// `powerOnAgain`) each time the viewer seeks back.
void playWithSeeks(SdlHost& host, const std::function<void()>& powerOnAgain, const std::function<void()>& program);

// The picture on display as a PNG, made new and renamed into place (the
// window's --last-picture, for tests).
bool writePicture(const std::filesystem::path& file, const platform::DisplayCapture& shown);

}  // namespace hosts::window

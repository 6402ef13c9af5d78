// The viewer of `plumpedal --play`: a recording shown with controls
// (hosts/viewer: pause, speeds, steps and seeks, shared with the page).
// What the window adds is its keys and its bar (time, length, speed,
// keys), drawn over the picture as the notes are; the emulated screen is
// never touched.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosts/viewer/viewer_controls.h"
#include "hosts/window/note.h"
#include "platform/display.h"

namespace hosts::window {

using hosts::viewer::kNormalSpeed;
using hosts::viewer::parseSpeed;
using hosts::viewer::parseViewerTime;
using hosts::viewer::ViewerRestart;
using hosts::viewer::ViewerStart;

class Viewer : public hosts::viewer::ViewerControls {
public:
    void begin(const hosts::session::Recording& recording, const ViewerStart& start);
    // A key pressed while a recording is shown, `shown` the retrace on
    // screen: true when it is one of the viewer's.
    bool key(SDL_Keycode key, std::uint64_t shown);
    // A click on the time bar, `at` of the way along (0 to 1).
    void seekTo(double at, std::uint64_t shown);

    // The bar, and whether it is shown now.
    bool barShown() const;
    std::vector<std::string> barLines(std::uint64_t shown) const;

    // Held on the run's last picture, retrace `last` (its program ended by
    // itself during it): paused there, where Space and Home play it again
    // from the start and every other key acts as anywhere (nothing is past
    // the end). Once the end is known a seek or step onto that retrace goes
    // on to the end itself.
    void holdAtEnd(std::uint64_t last);
    void leaveEnd() { atEnd_ = false; }
    bool atEnd() const { return atEnd_; }
    bool endsIn(std::uint64_t retrace) const { return end_ && retrace >= *end_; }

private:
    void playAgain(std::uint64_t shown);
    bool keysAlways_ = false;
    bool atEnd_ = false;
    std::optional<std::uint64_t> end_;
    std::chrono::steady_clock::time_point shownUntil_{};
};

// The bar below the picture where the window (the output's whole area) has
// room for it there, over the picture's bottom where it has none, for
// `lines` lines of text: the whole box and its time bar.
inline int viewerBarScale(const Rect& picture) { return picture.h >= 800 ? 2 : 1; }
inline Rect viewerBarBox(std::size_t lines, const Rect& picture, const Rect& window) {
    const int scale = viewerBarScale(picture);
    const int h = (static_cast<int>(lines) * 18 + 18) * scale;
    const int bottom = picture.y + picture.h;
    return {picture.x, window.y + window.h - bottom >= h ? bottom : bottom - h, picture.w, h};
}
inline Rect viewerTimeBar(std::size_t lines, const Rect& picture, const Rect& window) {
    const int scale = viewerBarScale(picture);
    const Rect box = viewerBarBox(lines, picture, window);
    return {box.x + 8 * scale, box.y + 6 * scale, box.w - 16 * scale, 6 * scale};
}
// Where in the run a click at (x, y) on the time bar points, 0 to 1 (the
// bar's ends and beyond them the start and the end): the strip across the
// box's top that holds it, not the lines of keys below; none elsewhere.
inline std::optional<double> viewerBarPoint(int x, int y, std::size_t lines, const Rect& picture, const Rect& window) {
    const Rect box = viewerBarBox(lines, picture, window), bar = viewerTimeBar(lines, picture, window);
    const int stripBottom = bar.y + bar.h + 2 * viewerBarScale(picture);
    if (x < box.x || x >= box.x + box.w || y < box.y || y >= stripBottom || bar.w <= 0) return std::nullopt;
    return std::clamp(double(x - bar.x) / double(bar.w), 0.0, 1.0);
}

// The bar drawn inside `window` (the output's whole area); its lines are
// cut at the box's right edge on a narrow picture.
template <typename Fill>
void drawViewerBar(const std::vector<std::string>& lines, double progress, const Rect& picture, const Rect& window,
                   Fill outerFill) {
    const int scale = viewerBarScale(picture);
    const Rect box = viewerBarBox(lines.size(), picture, window), bar = viewerTimeBar(lines.size(), picture, window);
    auto fill = clippedTo(window, outerFill);
    fill(box.x, box.y, box.w, box.h, 0x101018u);
    fill(bar.x, bar.y, bar.w, bar.h, 0x404858u);
    fill(bar.x, bar.y, static_cast<int>(bar.w * std::clamp(progress, 0.0, 1.0)), bar.h, 0xE0B040u);
    const Rect textArea = clipRect(box, window);
    auto text = clippedTo(textArea, outerFill);
    for (std::size_t i = 0; i < lines.size(); ++i)
        drawText(lines[i], bar.x, box.y + (16 + static_cast<int>(i) * 18) * scale, scale,
                 i == 0 ? 0xF0F0F0u : 0xB0B8C8u, text);
}

class SdlHost;
// Runs `program`, and again from the start (the machine powered on anew by
// `powerOnAgain`) each time the viewer seeks back, from its end too.
void playWithSeeks(SdlHost& host, const std::function<void()>& powerOnAgain, const std::function<void()>& program);

// The picture on display as a PNG, made new and renamed into place (the
// window's --last-picture, for tests).
bool writePicture(const std::filesystem::path& file, const platform::DisplayCapture& shown);

}  // namespace hosts::window

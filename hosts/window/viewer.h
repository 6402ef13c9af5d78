// The viewer of `plumpedal --play`: a recording shown with controls
// (hosts/viewer: pause, speeds, steps and seeks, shared with the page).
// What the window adds is its keys and its bar (time, length, speed,
// keys), drawn over the picture as the notes are; the emulated screen is
// never touched.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

    // The bar, and whether it is shown now.
    bool barShown() const;
    std::vector<std::string> barLines(std::uint64_t shown) const;

private:
    bool keysAlways_ = false;
    std::chrono::steady_clock::time_point shownUntil_{};
};

// The bar over the bottom of the picture: its lines and the time bar.
template <typename Fill>
void drawViewerBar(const std::vector<std::string>& lines, double progress, const Rect& picture, Fill fill) {
    const int scale = picture.h >= 800 ? 2 : 1;
    const int h = (static_cast<int>(lines.size()) * 18 + 18) * scale;
    const int y = picture.y + picture.h - h;
    fill(picture.x, y, picture.w, h, 0x101018u);
    const int barX = picture.x + 8 * scale, barW = picture.w - 16 * scale;
    fill(barX, y + 6 * scale, barW, 6 * scale, 0x404858u);
    fill(barX, y + 6 * scale, static_cast<int>(barW * progress), 6 * scale, 0xE0B040u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        drawText(lines[i], barX, y + (16 + static_cast<int>(i) * 18) * scale, scale, i == 0 ? 0xF0F0F0u : 0xB0B8C8u,
                 fill);
}

class SdlHost;
// Runs `program`, and again from the start (the machine powered on anew by
// `powerOnAgain`) each time the viewer seeks back.
void playWithSeeks(SdlHost& host, const std::function<void()>& powerOnAgain, const std::function<void()>& program);

// The picture on display as a PNG, made new and renamed into place (the
// window's --last-picture, for tests).
bool writePicture(const std::filesystem::path& file, const platform::DisplayCapture& shown);

}  // namespace hosts::window

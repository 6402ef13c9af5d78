// The SDL host's pure parts: where the picture goes in the window, and the
// keyboard map.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include "hosts/window/keymap.h"
#include "hosts/window/scaling.h"

namespace {

using hosts::window::pictureRect;

TEST(PictureRect, WholeEnlargementsAt4To3CentredWithBars) {
    struct Case {
        int sw, sh, ow, oh;
        hosts::window::Rect r;
    } cases[] = {
        {320, 200, 960, 720, {0, 0, 960, 720}},        // 3x, exactly 4:3
        {320, 200, 1920, 1080, {320, 60, 1280, 960}},  // 4x is 1,280 x 960: bars all round
        {320, 200, 1280, 1024, {0, 32, 1280, 960}},    // bars above and below
        {320, 200, 1000, 1000, {20, 140, 960, 720}},   // the largest whole step, centred
        {720, 400, 1920, 1080, {240, 0, 1440, 1080}},  // text mode: 2x is 1,440 x 1,080
        {720, 400, 1024, 768, {152, 114, 720, 540}},   // 1x of text mode, 4:3
        {320, 200, 300, 200, {17, 0, 266, 200}},       // smaller than 1x: fit 4:3
        {320, 200, 200, 400, {0, 125, 200, 150}},
    };
    for (const auto& c : cases) {
        hosts::window::Rect r = pictureRect(c.sw, c.sh, c.ow, c.oh);
        EXPECT_EQ(r.x, c.r.x) << c.ow << "x" << c.oh;
        EXPECT_EQ(r.y, c.r.y) << c.ow << "x" << c.oh;
        EXPECT_EQ(r.w, c.r.w) << c.ow << "x" << c.oh;
        EXPECT_EQ(r.h, c.r.h) << c.ow << "x" << c.oh;
        EXPECT_LE(r.x + r.w, c.ow);
        EXPECT_LE(r.y + r.h, c.oh);
    }
}

TEST(Keymap, SdlScancodesToSetOneMakeCodes) {
    struct Case {
        int sdl;
        std::uint8_t make;
        bool extended, text;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, false, false}, {SDL_SCANCODE_RETURN, 0x1C, false, false},
        {SDL_SCANCODE_LEFT, 0x4B, true, false},    {SDL_SCANCODE_RIGHT, 0x4D, true, false},
        {SDL_SCANCODE_UP, 0x48, true, false},      {SDL_SCANCODE_DOWN, 0x50, true, false},
        {SDL_SCANCODE_LCTRL, 0x1D, false, false},  {SDL_SCANCODE_RCTRL, 0x1D, true, false},
        {SDL_SCANCODE_LALT, 0x38, false, false},   {SDL_SCANCODE_RALT, 0x38, true, false},
        {SDL_SCANCODE_LSHIFT, 0x2A, false, false}, {SDL_SCANCODE_RSHIFT, 0x36, false, false},
        {SDL_SCANCODE_INSERT, 0x52, true, false},  {SDL_SCANCODE_CAPSLOCK, 0x3A, false, false},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false, false},
        {SDL_SCANCODE_A, 0x1E, false, true},       {SDL_SCANCODE_Q, 0x10, false, true},
        {SDL_SCANCODE_Z, 0x2C, false, true},       {SDL_SCANCODE_1, 0x02, false, true},
        {SDL_SCANCODE_0, 0x0B, false, true},       {SDL_SCANCODE_SPACE, 0x39, false, true},
        {SDL_SCANCODE_BACKSPACE, 0x0E, false, false}, {SDL_SCANCODE_SEMICOLON, 0x27, false, true},
    };
    for (const auto& c : cases) {
        hosts::window::PcKey k = hosts::window::pcKeyFor(c.sdl);
        EXPECT_EQ(k.key.scanCode, c.make) << c.sdl;
        EXPECT_EQ(k.key.extended, c.extended) << c.sdl;
        EXPECT_EQ(k.typesText, c.text) << c.sdl;
    }
    EXPECT_EQ(hosts::window::pcKeyFor(SDL_SCANCODE_F12).key.scanCode, 0) << "the screenshot key is the host's own";
}

}  // namespace

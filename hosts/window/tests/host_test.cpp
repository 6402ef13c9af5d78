// The SDL host's pure parts: where the picture goes in the window, and the
// keyboard map.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/screen/enlarge.h"
#include "hosts/screen/scaling.h"
#include "hosts/window/keymap.h"
#include "hosts/window/note.h"
#include "hosts/window/overlay.h"
#include "hosts/window/settings.h"
#include "hosts/window/viewer.h"

namespace {

using hosts::window::pictureRect;
using hosts::window::scaleName;

TEST(PictureRect, EachModePlacesThePictureAsItSays) {
    using M = hosts::window::ScaleMode;
    struct Case {
        M mode;
        int sw, sh, ow, oh;
        hosts::window::Rect r;
    } cases[] = {
        // sharp: the largest 4:3 picture that fits, centred
        {M::Sharp, 320, 200, 960, 720, {0, 0, 960, 720}},
        {M::Sharp, 320, 200, 1920, 1080, {240, 0, 1440, 1080}},
        {M::Sharp, 320, 200, 1280, 1024, {0, 32, 1280, 960}},
        {M::Sharp, 320, 200, 1000, 1000, {0, 125, 1000, 750}},
        {M::Sharp, 720, 400, 1024, 768, {0, 0, 1024, 768}},
        {M::Sharp, 320, 200, 300, 200, {17, 0, 266, 200}},
        {M::Sharp, 320, 200, 200, 400, {0, 125, 200, 150}},
        // square: whole steps of square pixels, bars round them
        {M::Square, 320, 200, 960, 720, {0, 60, 960, 600}},
        {M::Square, 320, 200, 1920, 1080, {160, 40, 1600, 1000}},
        {M::Square, 720, 400, 960, 720, {120, 160, 720, 400}},
        {M::Square, 720, 400, 1920, 1080, {240, 140, 1440, 800}},
        {M::Square, 320, 200, 300, 200, {0, 6, 300, 187}},  // smaller than 1x: the shape that fits
        // stretch: the whole window
        {M::Stretch, 320, 200, 1000, 700, {0, 0, 1000, 700}},
        {M::Stretch, 720, 400, 640, 480, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        hosts::window::Rect r = pictureRect(c.mode, c.sw, c.sh, c.ow, c.oh);
        std::string what = std::string(scaleName(c.mode)) + " " + std::to_string(c.ow) + "x" + std::to_string(c.oh);
        EXPECT_EQ(r, c.r) << what << ": " << r.x << "," << r.y << " " << r.w << "x" << r.h;
        EXPECT_LE(r.x + r.w, c.ow) << what;
        EXPECT_LE(r.y + r.h, c.oh) << what;
    }
}

// A click on the viewer's bar points into the run: along the time bar in
// proportion, its start or end beside it, nothing off the bar.
TEST(ViewerBar, AClickPointsIntoTheRunAlongTheTimeBar) {
    const hosts::window::Rect picture{0, 32, 1280, 960};  // 1280 x 1024, sharp
    const hosts::window::Rect window{0, 0, 1280, 1024};  // no room below the picture
    const hosts::window::Rect bar = hosts::window::viewerTimeBar(2, picture, window);
    // Two lines of text under the bar, twice the size on a picture this tall.
    ASSERT_EQ(bar, (hosts::window::Rect{16, 32 + 960 - 108 + 12, 1248, 12}));
    struct Case {
        int x, y;
        std::optional<double> at;
    } cases[] = {
        {16, 900, 0.0},  // the time bar's first pixel
        {16 + 624, 905, 0.5},  // its middle
        {16 + 1248, 900, 1.0},  // just past its end
        {4, 886, 0.0},  // the box's edge, left of the bar
        {1279, 884, 1.0},  // the box's top right
        {16 + 624, 911, 0.5},  // the strip's last row, just under the bar
        {16 + 624, 912, std::nullopt},  // the lines of keys below it
        {16 + 624, 960, std::nullopt},
        {640, 992, std::nullopt},  // below the picture
        {640, 883, std::nullopt},  // over the game's picture, just above the box
        {1280, 900, std::nullopt},  // right of the picture
    };
    for (const auto& c : cases) {
        std::optional<double> at = hosts::window::viewerBarPoint(c.x, c.y, 2, picture, window);
        ASSERT_EQ(at.has_value(), c.at.has_value()) << c.x << "," << c.y;
        if (at) {
            EXPECT_NEAR(*at, *c.at, 1e-9) << c.x << "," << c.y;
        }
    }
}

// Every note and the viewer's bar in windows from far too small to large,
// in each mode, on the window's own pixels: nothing is written outside the
// window (a frame of guard pixels round it, and the sanitizers' own), and
// what is drawn covers the window's middle (the note) or the picture's
// bottom (the bar). What the renderer is handed stays inside the window too.
TEST(Overlay, NotesAndTheBarStayInsideEveryWindow) {
    using M = hosts::window::ScaleMode;
    using hosts::window::Rect;
    const std::vector<std::string> bar = {"6:26.11 / 6:26.11   retrace 27029   Paused",
                                          "Space pause   Left Right 5 s   Down Up 1 min   Home End   , . one retrace",
                                          "- + speed (1/4x to 8x, fastest)   1 normal   H keys   Esc stop"};
    const std::string_view notes[] = {
        "",           hosts::window::kHelpText, "Paused",
        "Volume 100", "Square pixels",          "settings: 12 lines ignored, see settings.ini"};
    const int sizes[][2] = {{1, 1},     {40, 30},   {200, 150},   {320, 200},  {320, 240}, {333, 201},  {400, 300},
                            {448, 336}, {560, 420}, {561, 421},   {640, 480},  {800, 600}, {1024, 768}, {1920, 1080},
                            {960, 862}, {960, 863}, {1440, 1366}, {1440, 1368}};  // a bar's room below, less and more
    constexpr int kGuard = 80;  // more than a glyph's width at the largest scale
    constexpr std::uint32_t kUntouched = 0xDEADBEEFu, kBlank = 0;
    const hosts::screen::PixelFormat format{16, 8, 0, 0xFF000000u};
    platform::DisplayCapture capture;
    capture.mode = 0x13;
    capture.picture.assign(64000, 0);
    for (auto [w, h] : sizes)
        for (M mode : {M::Sharp, M::Square, M::Stretch})
            for (std::string_view note : notes)
                for (bool withBar : {false, true}) {
                    if (note.empty() && !withBar) continue;
                    const std::string what = std::to_string(w) + "x" + std::to_string(h) + " " +
                                             std::string(scaleName(mode)) + " " +
                                             std::string(note.substr(0, note.find('\n'))) + (withBar ? " + bar" : "");
                    const int pitch = w + 2 * kGuard;
                    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(pitch) * (h + 2 * kGuard), kUntouched);
                    hosts::screen::Pixels out{buffer.data() + kGuard * pitch + kGuard, pitch, w, h};
                    hosts::screen::Enlarger enlarger;
                    Rect picture = enlarger.draw(capture, nullptr, mode, out, format).picture;
                    for (int y = 0; y < h; ++y) std::fill_n(out.data + y * pitch, w, kBlank);
                    hosts::window::Overlay overlay{note, withBar ? &bar : nullptr, 0.5};
                    EXPECT_TRUE(hosts::window::drawOverlay(out, format, picture, overlay)) << what;
                    for (int y = -kGuard; y < h + kGuard; ++y)
                        for (int x = -kGuard; x < w + kGuard; ++x) {
                            const bool inside = x >= 0 && x < w && y >= 0 && y < h;
                            if (!inside && out.data[y * pitch + x] != kUntouched)
                                FAIL() << what << ": written outside the window at " << x << "," << y;
                        }
                    if (!note.empty()) {
                        EXPECT_NE(out.data[(h / 2) * pitch + w / 2], kBlank) << what << ": no note in the middle";
                    }
                    if (withBar && note.empty() && picture.w > 0 && picture.h > 0) {
                        // Three lines of 18 rows and a strip of 18 (twice that on a tall picture):
                        // below the picture where the window has that room, over its bottom otherwise.
                        const int barH = 72 * (picture.h >= 800 ? 2 : 1), bottom = picture.y + picture.h;
                        const bool room = h - bottom >= barH;
                        const std::uint32_t* lastRow = out.data + (bottom - 1) * pitch;
                        const bool lastRowCovered = std::any_of(lastRow + picture.x, lastRow + picture.x + picture.w,
                                                                [&](std::uint32_t p) { return p != kBlank; });
                        EXPECT_EQ(lastRowCovered, !room) << what
                                                         << (room ? ": the bar over the picture, with room below"
                                                                  : ": no bar at the picture's bottom");
                        if (room) {
                            EXPECT_NE(out.data[bottom * pitch + picture.x], kBlank)
                                << what << ": no bar below the picture";
                            EXPECT_NE(out.data[(bottom + barH - 1) * pitch + picture.x], kBlank)
                                << what << ": the bar below the picture is cut short";
                        }
                    }
                    // What a renderer is handed: inside the window, never empty.
                    const Rect window{0, 0, w, h};
                    int outside = 0;
                    auto check = [&](int x, int y, int rw, int rh, std::uint32_t) {
                        outside += rw <= 0 || rh <= 0 || x < 0 || y < 0 || x + rw > w || y + rh > h;
                    };
                    if (!note.empty()) hosts::window::drawNote(note, picture, window, check);
                    if (withBar) hosts::window::drawViewerBar(bar, 1.5, picture, window, check);
                    EXPECT_EQ(outside, 0) << what << ": rectangles handed on outside the window";
                }
}

// How much of the window's height (or width) each source row (or column)
// takes: in sharp mode all the same, to a 256th, however the last fraction
// falls; with whole enlargements no pixel is blended at all.
TEST(AxisTaps, EveryRowTakesTheSameShareInSharpMode) {
    using M = hosts::window::ScaleMode;
    struct Case {
        M mode;
        int source, output;
        bool blends;
    } cases[] = {
        {M::Sharp, 200, 720, true},  // 3.6 rows each: 960 x 720
        {M::Sharp, 320, 960, false},  // exactly 3
        {M::Sharp, 200, 1080, true},  // 5.4
        {M::Sharp, 320, 1280, false}, {M::Sharp, 400, 768, true},  // text mode, 1.92
        {M::Sharp, 720, 1000, true},  {M::Square, 200, 600, false},
    };
    for (const auto& c : cases) {
        auto taps = hosts::window::axisTaps(c.mode, c.source, c.output);
        std::vector<double> share(static_cast<std::size_t>(c.source));
        bool blended = false;
        for (const auto& t : taps) {
            share[t.a] += (256 - t.weightB) / 256.0;
            share[t.b] += t.weightB / 256.0;
            blended |= t.weightB != 0;
            if (t.weightB) {
                EXPECT_EQ(t.b, t.a + 1) << "a blend is of neighbours";
            }
        }
        double each = static_cast<double>(c.output) / c.source;
        for (int i = 0; i < c.source; ++i)
            EXPECT_NEAR(share[i], each, 1.0 / 128) << c.source << "->" << c.output << " row " << i;
        EXPECT_EQ(blended, c.blends) << c.source << "->" << c.output;
    }
    // Nearest rows in the other modes: at 3.6 rows each, 3 or 4 whole rows.
    auto nearest = hosts::window::axisTaps(M::Stretch, 200, 720);
    std::vector<int> rows(200);
    for (const auto& t : nearest) {
        ++rows[t.a];
        EXPECT_EQ(t.weightB, 0);
    }
    EXPECT_EQ(*std::min_element(rows.begin(), rows.end()), 3);
    EXPECT_EQ(*std::max_element(rows.begin(), rows.end()), 4);
}

// The settings file: every kind of line, good and bad; a bad line is named
// once and the others still hold; what is written reads back the same.
TEST(Settings, EachLineHoldsOrIsNamedAndTheFileReadsBack) {
    using hosts::window::parseSettings;
    using M = hosts::window::ScaleMode;
    auto read = parseSettings(
        "# a comment\n"
        "fullscreen = yes\n"
        "scale = square   # a comment after\n"
        "volume = 35\n"
        "pause-on-focus-loss = no\n"
        "key.up = W, Keypad 8\n"
        "key.ctrl = Space\n"
        "table = http://127.0.0.1:8080/\n"
        "table-name = \xC3\x85se p\xC3\xA5 tur\n"
        "volume = 101\n"  // 10: out of range
        "scale = huge\n"  // 11
        "fullscreen = maybe\n"  // 12
        "colour = pink\n"  // 13: unknown
        "key.jump = J\n"  // 14: no such game key
        "just words\n"  // 15
        "\x1b[31mred = 1\n"  // 16: shown without its escape
        "table = http://example.com\n"  // 17: plain http elsewhere
        "table = ftp://127.0.0.1/\n"  // 18
        "table-name = bell\x07\n"  // 19
        "table-name = " +
            std::string(25, 'x') + "\n",  // 20
        "s.ini");
    const auto& s = read.settings;
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.scale, M::Square);
    EXPECT_EQ(s.volume, 35);
    EXPECT_FALSE(s.pauseOnFocusLoss);
    EXPECT_EQ(s.keys[2], (std::vector<std::string>{"W", "Keypad 8"}));
    EXPECT_EQ(s.keyLines[2], 6);
    EXPECT_EQ(s.keys[4], (std::vector<std::string>{"Space"}));
    EXPECT_EQ(s.table, "http://127.0.0.1:8080/");
    EXPECT_EQ(s.tableName, "\xC3\x85se p\xC3\xA5 tur");
    ASSERT_EQ(read.warnings.size(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(read.warnings[i].rfind("s.ini:" + std::to_string(10 + i) + ": ", 0), 0u) << read.warnings[i];
    EXPECT_EQ(read.warnings[6].find('\x1b'), std::string::npos);
    EXPECT_NE(read.warnings[7].find("plain http goes to this computer only"), std::string::npos) << read.warnings[7];
    EXPECT_NE(read.warnings[9].find("control"), std::string::npos) << read.warnings[9];
    // Written and read again: the same, and without a warning.
    auto again = parseSettings(hosts::window::formatSettings(s), "s.ini");
    EXPECT_TRUE(again.warnings.empty());
    EXPECT_EQ(again.settings.scale, s.scale);
    EXPECT_EQ(again.settings.volume, s.volume);
    EXPECT_EQ(again.settings.fullscreen, s.fullscreen);
    EXPECT_EQ(again.settings.pauseOnFocusLoss, s.pauseOnFocusLoss);
    EXPECT_EQ(again.settings.keys, s.keys);
    EXPECT_EQ(again.settings.table, s.table);
    EXPECT_EQ(again.settings.tableName, s.tableName);
    // The defaults, written, read as the defaults.
    auto defaults = parseSettings(hosts::window::formatSettings({}), "s.ini");
    EXPECT_TRUE(defaults.warnings.empty());
    EXPECT_EQ(defaults.settings.scale, M::Sharp);
    EXPECT_EQ(defaults.settings.volume, 100);
    EXPECT_TRUE(defaults.settings.table.empty());
}

// A rewrite changes only the values the window changed, in the line that
// holds each; comments, unknown lines, lines that drew a warning and line
// ends stay byte for byte, and a setting without a good line gets one.
TEST(Settings, ARewriteChangesOnlyTheChangedValues) {
    using hosts::window::updateSettings;
    hosts::window::PlayerSettings now;
    now.scale = hosts::window::ScaleMode::Stretch;
    now.volume = 70;
    now.fullscreen = true;
    const std::string text =
        "# my comment\n"
        "volum = 30\n"  // a typo, warned of and kept
        "scale = square   # the way I like it\n"
        "volume = loud\n"
        "\tvolume=40\r\n"
        "key.up = W\n"
        "\n"
        "fullscreen = maybe\n";
    struct Case {
        hosts::window::SettingsChanged changed;
        std::string text, result;
    } cases[] = {
        {{}, text, text},
        {{true, true, true},
         text,
         "# my comment\nvolum = 30\nscale = stretch   # the way I like it\nvolume = loud\n\tvolume=70\r\nkey.up = W\n\n"
         "fullscreen = maybe\nfullscreen = yes\n"},
        {{false, false, true}, "volume = 5\nvolume = 6", "volume = 5\nvolume = 70"},
        {{false, true, false}, "# only this", "# only this\nscale = stretch\n"},
        {{false, true, false}, "", "scale = stretch\n"},
    };
    for (const auto& c : cases) {
        std::string result = updateSettings(c.text, now, c.changed);
        EXPECT_EQ(result, c.result);
        auto read = hosts::window::parseSettings(result, "s.ini");
        if (c.changed.scale) {
            EXPECT_EQ(read.settings.scale, now.scale);
        }
        if (c.changed.volume) {
            EXPECT_EQ(read.settings.volume, now.volume);
        }
    }
}

// "#" begins a comment and "," parts the names: those keys are spelled out.
TEST(Keymap, EveryKeyHasANameTheSettingsFileCanHold) {
    auto read = hosts::window::parseSettings("key.up = Comma, hash, Keypad Comma, Keypad Hash # mine\n", "s.ini");
    ASSERT_TRUE(read.warnings.empty());
    std::vector<int> codes;
    for (const auto& name : read.settings.keys[2]) codes.push_back(hosts::window::scancodeByName(name));
    EXPECT_EQ(codes, (std::vector<int>{SDL_SCANCODE_COMMA, SDL_SCANCODE_NONUSHASH, SDL_SCANCODE_KP_COMMA,
                                       SDL_SCANCODE_KP_HASH}));
    EXPECT_EQ(hosts::window::scancodeByName("W"), SDL_SCANCODE_W);
    EXPECT_EQ(hosts::window::scancodeByName("keypad 8"), SDL_SCANCODE_KP_8);
    EXPECT_EQ(hosts::window::scancodeByName("Hashes"), SDL_SCANCODE_UNKNOWN);
}

TEST(Keymap, SdlScancodesToSetOneMakeCodes) {
    struct Case {
        int sdl;
        std::uint8_t make;
        bool extended, text;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, false, false},
        {SDL_SCANCODE_RETURN, 0x1C, false, false},
        {SDL_SCANCODE_LEFT, 0x4B, true, false},
        {SDL_SCANCODE_RIGHT, 0x4D, true, false},
        {SDL_SCANCODE_UP, 0x48, true, false},
        {SDL_SCANCODE_DOWN, 0x50, true, false},
        {SDL_SCANCODE_LCTRL, 0x1D, false, false},
        {SDL_SCANCODE_RCTRL, 0x1D, true, false},
        {SDL_SCANCODE_LALT, 0x38, false, false},
        {SDL_SCANCODE_RALT, 0x38, true, false},
        {SDL_SCANCODE_LSHIFT, 0x2A, false, false},
        {SDL_SCANCODE_RSHIFT, 0x36, false, false},
        {SDL_SCANCODE_INSERT, 0x52, true, false},
        {SDL_SCANCODE_CAPSLOCK, 0x3A, false, false},
        {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false, false},
        {SDL_SCANCODE_A, 0x1E, false, true},
        {SDL_SCANCODE_Q, 0x10, false, true},
        {SDL_SCANCODE_Z, 0x2C, false, true},
        {SDL_SCANCODE_1, 0x02, false, true},
        {SDL_SCANCODE_0, 0x0B, false, true},
        {SDL_SCANCODE_SPACE, 0x39, false, true},
        {SDL_SCANCODE_BACKSPACE, 0x0E, false, false},
        {SDL_SCANCODE_SEMICOLON, 0x27, false, true},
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

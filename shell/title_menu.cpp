/*
 * Draws and runs the title menu as a frame loop. setUp prepares song, palette, buffers, clock and
 * menu state; each frame then takes the elapsed ticks, moves banner and cursor by them, lets one
 * of the two menus read a key and draw, and copies WorkBuffer to the screen. BackBuffer keeps the
 * unbent banner text as the source for the waves. The state lives in titleMenu, and the last key
 * stays there between frames, so code that acts on a key must replace it where it may not act
 * twice.
 */
#include "shell/title_menu.h"

#include <cstring>

#include "game/play_state.h"
#include "graphics/copy.h"
#include "graphics/cos_table.h"
#include "graphics/font.h"
#include "graphics/palette.h"
#include "graphics/pictures.h"
#include "graphics/stretch.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "platform/cp865.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "services/frame_clock.h"
#include "shell/exit_screen.h"
#include "shell/program.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/sound_effects.h"

namespace shell {

using platform::cp865;

TitleMenuState titleMenu;

void resetTitleMenu() { titleMenu = TitleMenuState{}; }

namespace {

using namespace graphics;

TitleMenuState& m = titleMenu;

// Enter and Esc are compared as characters, the arrows by scan code, since an arrow key has no
// character of its own.
constexpr std::uint8_t kEnter = 0x0D, kEsc = 0x1B, kScanUp = 0x48, kScanDown = 0x50;
// The banner's brightest shade (red, green, blue).
constexpr int kBanner[3] = {16, 38, 42};

// Sprite-sheet tiles of the cursor: the player's faces and the two sheep.
constexpr std::uint16_t tileAt(int x, int y) { return static_cast<std::uint16_t>(x + kRowBytes * y); }

void setUp() {
    // 1. The intro's song plays on into the first visit.
    if (programState.firstMenuVisit) {
        // Cleared so that later visits load the song afresh; programMain frees the module after
        // each game.
        programState.firstMenuVisit = false;
    } else {
        sound::initPlayer();
        sound::loadModule("Tp2.mod");
        sound::modPlayer.musicVolume = sound::effectState.masterVolume;
        sound::startMusic();
    }
    std::memset(WorkBuffer, 0, kSurfaceRequest);
    std::memset(BackBuffer, 0, kSurfaceRequest);
    copyBiosFont();
    platform::vga::setVideoMode(platform::vga::kGraphicsMode);
    loadPalette(MenuPalette);
    // A purple ramp from black at 176 to (60, 15, 60) at 161, the title's shades.
    for (int i = 0; i <= 15; ++i)
        setDacEntry(static_cast<std::uint8_t>(176 - i), static_cast<std::uint8_t>(4 * i), static_cast<std::uint8_t>(i),
                    static_cast<std::uint8_t>(4 * i));
    // The banner text, two rows up: its top glyph rows fall into the margin.
    drawText8x16(0, -2, 1, "A Knurrvik production", BackBuffer, kRowBytes);
    // A blue ramp from black at 193 up to (7, 0, 62) at 224 and down to black at 255.
    for (int i = 0; i <= 31; ++i)
        setDacEntry(static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 4), 0,
                    static_cast<std::uint8_t>(2 * i));
    // The rising half of the ramp. Both loops write entry 224, with the same colour.
    for (int i = 0; i <= 31; ++i)
        setDacEntry(static_cast<std::uint8_t>(193 + i), static_cast<std::uint8_t>(i / 4), 0,
                    static_cast<std::uint8_t>(2 * i));
    // The banner shows only 210 (its foot) up to 224 (its middle) and back to
    // 247 (its top). Dark blue there could not be read on the dark ground, so
    // those get an ice blue, shaded shallowly and kept under the brightness
    // where the fade stops (about 43). The ramp's ends stay as they were: the
    // hi-score screen's farthest stars are 193..195.
    for (int c = 210; c <= 247; ++c) {
        // The level is 40 plus the distance from the ramp's nearer end: 57 at 210, 71 at 224, 48
        // at 247. Divided by 71, that gives the full kBanner colour at 224 and (12, 30, 33) at
        // 210.
        int level = 40 + (c <= 224 ? c - 193 : 255 - c);
        setDacEntry(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(kBanner[0] * level / 71),
                    static_cast<std::uint8_t>(kBanner[1] * level / 71),
                    static_cast<std::uint8_t>(kBanner[2] * level / 71));
    }
    setDacEntry(0, 3, 0, 3);
    // Saved after the last colour change and before the blackout, because the frames fade towards
    // MenuPalette and need the finished colours in it.
    savePalette(MenuPalette);
    blackOutPalette();
    copySurface(TitlePicture.pixels(), ScreenSurface);
    // Installed once the music runs, so that the clock sits in front of the player's timer
    // handler.
    services::installFrameClock(services::tickRoutine);
    m.phase = 0;
    m.menuItem = 1;
    m.bouncePos = 2880;
    m.bounceVel = -20;
    m.startGame = false;
    m.difficultyMenu = false;
    platform::keyboard::flushKeyboard();
    // The Enter that started the last game is still in keyChar and would act again in this visit.
    m.keyChar = 0;
    m.keyScan = 0;
    // Drops the ticks that passed during the set-up, or the first frame would take them as one big
    // movement.
    services::clearFrameTicks();
    m.frameCount = 0;
}

// The banner's two passes: each source column stretched down to its wave's
// height and spread sideways over its wave's columns.
void drawBanner(std::uint16_t delta) {
    for (int pass = 0; pass < 2; ++pass) {
        // The phase moves on in both passes, so the second wave is drawn delta further along than
        // the first.
        m.phase = wrapAngle(m.phase + delta);
        int a1 = m.baseAngle, a2 = wrapAngle(m.baseAngle + m.phase);
        for (int i = 1; i <= 198; ++i) {
            int a3 = wrapAngle(a2 + 3);
            // A table value of 0 moves column i to i + 56 and gives k = 16 and a height of 42. The
            // same k raises the start row, here to 144.
            int left = i + 40 + (CosTable[a2] + 256) / 16, right = i + 40 + (CosTable[a3] + 256) / 16;
            int k = (CosTable[a1] + 256) / 16, height = (CosTable[a1] + 256) / 8 + 10;
            // The next column starts at this one's right + 1, because its a2 is this a3, so the
            // columns join without gaps. Where the wave falls, right is less than left and the
            // column is left out. The step of 3 must therefore stay the same in both places.
            for (int d = left; d <= right; ++d)
                stretchColumnShaded(BackBuffer, WorkBuffer, static_cast<std::int16_t>(i), 10,
                                    static_cast<std::int16_t>(height), static_cast<std::int16_t>(d),
                                    static_cast<std::int16_t>(160 - k));
            a1 = wrapAngle(a1 + 2);
            a2 = wrapAngle(a2 + 3);
        }
    }
}

// Moves menuItem without a range check, so it can end up one outside the menu; both callers wrap
// it straight afterwards. They also check keyAvailable before calling.
void readMenuKey() {
    platform::keyboard::BufferedKey key = platform::keyboard::readKey();
    m.keyChar = key.character;
    m.keyScan = key.scanCode;
    if (m.keyScan == kScanDown) ++m.menuItem;
    if (m.keyScan == kScanUp) --m.menuItem;
}

// The x passed is 740 at the turning point, bouncePos 2880; at one tick per frame it swings down
// to 687 and back.
void drawCursor(std::uint16_t tile, int row) {
    drawTile(tile, static_cast<std::int16_t>(m.bouncePos / 4 + 20), static_cast<std::int16_t>(row));
}

void showGreetings() {
    std::memset(ScreenSurface, 0, kPictureBytes);
    static constexpr auto kLine = cp865("───────────────────");
    static constexpr auto kNames1 = cp865("Knurrvik Krew ∙ Fjordfolket ∙ Bamse");
    static constexpr auto kNames2 = cp865("Trollmannen ∙ Grautkokaren ∙ Dolly");
    static constexpr auto kNames3 = cp865("Tante Ragnhild ∙ Onkel Olav ∙ Petter");
    static constexpr auto kNames4 = cp865("Alle på Bømlo ∙ Gutta på skauen");
    static constexpr auto kNames5 = cp865("Brunost-banden ∙ Lefse-laget");
    static constexpr auto kNames6 = cp865("og alle som spelar dette spelet!");
    static constexpr auto kThanks1 = cp865("Takk til Sigrid Songfugl for");
    static constexpr auto kThanks2 = cp865("songen om bananen!");
    static constexpr auto kAddress = cp865("write to Knurrvik, Boks 42, 5430 Bømlo");
    drawText8x8(10, 10, 10, "Slappe Hilsninger & thnx tu:", ScreenSurface, kRowBytes);
    drawText8x8(10, 20, 10, kLine, ScreenSurface, kRowBytes);
    int y = 30;
    for (std::string_view line : {std::string_view(kNames1), std::string_view(kNames2), std::string_view(kNames3),
                                  std::string_view(kNames4), std::string_view(kNames5), std::string_view(kNames6)}) {
        drawText8x8(10, static_cast<std::int16_t>(y), 10, line, ScreenSurface, kRowBytes);
        y += 10;
    }
    drawText8x8(10, 100, 10, kThanks1, ScreenSurface, kRowBytes);
    drawText8x8(10, 110, 10, kThanks2, ScreenSurface, kRowBytes);
    drawText8x8(10, 130, 12, "If you want to comment this game,", ScreenSurface, kRowBytes);
    drawText8x8(10, 140, 12, kAddress, ScreenSurface, kRowBytes);
    // The key is left in the buffer. The next mainMenuFrame reads it, and it takes the place of
    // the Enter in keyChar that opened this page.
    while (!platform::keyboard::keyAvailable()) {}
    services::clearFrameTicks();
}

void mainMenuFrame() {
    std::uint16_t tile = 0;
    switch (m.menuItem) {
        // The sign of bounceVel tells the two halves of the bounce apart, and the face changes
        // between them.
        case 1: tile = m.bounceVel < 0 ? tileAt(20, 0) : tileAt(40, 0); break;
        case 2: tile = tileAt(0, 0); break;
        case 3: tile = tileAt(80, 0); break;
        case 4: tile = m.bounceVel < 0 ? tileAt(0, 20) : tileAt(20, 20); break;
        case 5: tile = tileAt(60, 0); break;
        default: break;
    }
    if (platform::keyboard::keyAvailable()) {
        readMenuKey();
        if (m.menuItem == 0) m.menuItem = 5;
        if (m.menuItem == 6) m.menuItem = 1;
    }
    drawCursor(tile, 17 * m.menuItem + 37);
    for (int i = 1; i <= 5; ++i)
        if (i != m.menuItem)
            copyRectTransparent(SpriteSheet.pixels(), WorkBuffer, 186, static_cast<std::int16_t>(17 * (i - 1)), 278,
                                static_cast<std::int16_t>(17 * i), 120, static_cast<std::int16_t>(17 * i + 43),
                                kRowBytes);
    // The sheet holds the five plain entries above the five chosen ones. Entry 2 comes from rows
    // 17 to 34 when plain and from 102 to 119 when chosen, and is then drawn one row higher and a
    // little wider.
    copyRectTransparent(SpriteSheet.pixels(), WorkBuffer, 182, static_cast<std::int16_t>(17 * (m.menuItem + 4)), 286,
                        static_cast<std::int16_t>(17 * (m.menuItem + 5)), 120,
                        static_cast<std::int16_t>(17 * m.menuItem + 42), kRowBytes);
    // Without the replaced keyChar, the next frame's difficulty menu would take the same Enter as
    // its answer and start the game.
    if (m.keyChar == kEnter && m.menuItem == 1) {
        m.difficultyMenu = true;
        m.keyChar = 1;  // the Enter is used up
    }
    if ((m.keyChar == kEnter && m.menuItem == 5) || m.keyChar == kEsc) showExitScreen();
    if (m.keyChar == kEnter && m.menuItem == 4) showGreetings();
}

void difficultyMenuFrame() {
    if (platform::keyboard::keyAvailable()) {
        readMenuKey();
        // frame goes on to mainMenuFrame in this same frame, and an Esc still in keyChar would end
        // the program there.
        if (m.keyChar == kEsc) {
            m.menuItem = 1;
            m.difficultyMenu = false;
            m.keyChar = 1;
        }
        // The wrap must come before the drawing below, which uses menuItem - 1 as an index into
        // three labels and three tiles.
        if (m.menuItem == 0) m.menuItem = 3;
        if (m.menuItem == 4) m.menuItem = 1;
    }
    if (!m.difficultyMenu) return;
    static constexpr auto kRule = cp865("────────────────");
    drawText8x16(80, 55, 10, "Difficulty Level", WorkBuffer, kRowBytes);
    drawText8x16(80, 65, 10, kRule, WorkBuffer, kRowBytes);
    static constexpr const char* kLabels[] = {"(easy)", "(hard)", "(impossible)"};
    drawText8x16(220, static_cast<std::int16_t>(20 * m.menuItem + 65), 8, kLabels[m.menuItem - 1], WorkBuffer,
                 kRowBytes);
    copyRectTransparent(SpriteSheet.pixels(), WorkBuffer, 0, 171, 82, 190, 120, 80, kRowBytes);
    copyRectTransparent(SpriteSheet.pixels(), WorkBuffer, 82, 171, 158, 190, 120, 100, kRowBytes);
    copyRectTransparent(SpriteSheet.pixels(), WorkBuffer, 158, 171, 220, 190, 120, 120, kRowBytes);
    static constexpr std::uint16_t kTiles[] = {tileAt(60, 0), tileAt(0, 0), tileAt(80, 0)};
    // The frame is still finished; runTitleMenu's loop sees startGame afterwards.
    if (m.keyChar == kEnter) {
        game::playState.difficulty = m.menuItem;
        m.startGame = true;
    }
    drawCursor(kTiles[m.menuItem - 1], 19 * m.menuItem + 58);
}

void frame() {
    std::uint16_t delta = services::takeFrameTicks();
    services::frameClock.frameDelta = delta;
    // The count stops at 100, so it cannot overflow. The fade runs in frames 1 to 62 and the menus
    // start at frame 91.
    if (m.frameCount < 100) ++m.frameCount;
    if (m.frameCount < 63) fadeTowards(MenuPalette, 1, 255, static_cast<std::uint8_t>(delta));
    drawBanner(delta);
    m.bouncePos = static_cast<std::int16_t>(m.bouncePos + delta * m.bounceVel);
    m.bounceVel = static_cast<std::int16_t>(m.bounceVel + delta);
    // At one tick per frame the speed runs from -20 to 19 and the position from 2880 down to 2670
    // and up to 2860. Setting both afresh keeps the bounce from drifting, whatever the tick counts
    // were.
    if (m.bounceVel >= 20) {
        m.bounceVel = -20;
        m.bouncePos = 2880;
    }
    if (m.difficultyMenu && m.frameCount > 90) difficultyMenuFrame();
    if (!m.difficultyMenu && m.frameCount > 90) mainMenuFrame();
    // The finished picture is shown first, then WorkBuffer is refilled with the bare title picture
    // for the next frame to draw on.
    copySurface(WorkBuffer, ScreenSurface);
    copySurface(TitlePicture.pixels(), WorkBuffer);
    waitRetrace();
    m.baseAngle = wrapAngle(m.baseAngle + 6 * delta);
}

}  // namespace

void runTitleMenu() {
    setUp();
    while (!m.startGame) frame();
}

}  // namespace shell

#include "intro/intro.h"

#include <algorithm>
#include <cstring>

#include "graphics/copy.h"
#include "graphics/palette.h"
#include "graphics/stretch.h"
#include "intro/landscape.h"
#include "intro/sparks_and_logo.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/vga.h"
#include "services/frame_clock.h"
#include "services/random.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/sound_effects.h"

namespace intro {

IntroState introState;

void resetIntroState() { introState = IntroState{}; }

namespace {

using namespace graphics;
IntroState& s = introState;

bool keyWaiting() { return platform::keyboard::keyAvailable(); }
int songPosition() { return sound::modPlayer.songPosition.load(std::memory_order_relaxed); }
int songRow() { return sound::modPlayer.songRow.load(std::memory_order_relaxed); }
std::uint16_t& frameDelta() { return services::frameClock.frameDelta; }
std::uint8_t byte(int v) { return static_cast<std::uint8_t>(v); }

// Black -> red -> white -> blue over 0..94 for the landscape, and the
// logo ramp 239..254 black until a phase lights it.
void setIntroPalette() {
    for (int g = 0; g <= 31; ++g) setDacEntry(byte(g), byte(2 * g), 0, 0);
    for (int g = 0; g <= 31; ++g) setDacEntry(byte(31 + g), 63, byte(2 * g), byte(2 * g));
    for (int g = 0; g <= 31; ++g) setDacEntry(byte(63 + g), byte(63 - 2 * g), byte(63 - 2 * g), 63);
    for (int g = 0; g <= 15; ++g) setDacEntry(byte(239 + g), 0, 0, 0);
}

void setRamp(int red, int green, int blue) {
    for (int g = 1; g <= 15; ++g) setDacEntry(byte(239 + g), byte(red * g), byte(green * g), byte(blue * g));
}

bool havePicture() { return s.picture.pixels != nullptr; }

// What the heap must still give once "tp2.mod" is in: the colour map, the
// largest picture and the intro's surface, and after the intro, with the
// song still playing, the menu's two surfaces.
constexpr std::uint32_t kBlocksAfterTheSong =
    std::max<std::uint32_t>(kColourMapBytes + kPcxMaxPixels + kSurfaceRequest + 1, 2 * (kSurfaceRequest + 1));

void setUp() {
    sound::detectCard();
    sound::resetCard();
    sound::initPlayer();
    sound::loadModule("tp2.mod", true, kBlocksAfterTheSong);
    sound::modPlayer.musicVolume = sound::effectState.masterVolume;
    sound::startMusic();
    landscape.colourMap = static_cast<std::uint8_t*>(platform::dos::allocate(kColourMapBytes));
    buildColourMap();  // before the clock seeds the generator: the same noise every run
    s.picture = loadPcx("Kv.Pcx");
    // A picture too small for the regions the intro reads is left unused.
    if (havePicture() && s.picture.bytes() < kIntroPictureBytes) freePcx(s.picture);
    s.introBuffer = allocateSurface();
    std::memset(s.introBuffer, 0, kSurfaceRequest);
    services::randomize();
    platform::vga::setVideoMode(platform::vga::kGraphicsMode);
    setIntroPalette();
    buildLandscapeGrid();
    services::installFrameClock(services::tickRoutine);
    if (havePicture()) copyRect(s.picture.pixels, s.introBuffer, 0, 0, 194, 35, 60, 10, kRowBytes);
    services::clearFrameTicks();
}

// The flight's pacing: each pass waits for four ticks of the clock (12.5
// frames a second at the song's 50 ticks), so every pass has a delta of 2.
// Half that is what moves the colour map in under the grid: with two ticks
// a pass (a delta of 1) it would never move, nor the waves grow.
constexpr std::uint16_t kTicksPerFlightPass = 4;

bool flightOver() { return (songPosition() >= 1 && songRow() >= 32) || keyWaiting(); }

// The wait looks at the song too, so the flight ends within a tick of its
// music point rather than up to a pass (80 ms) later.
void waitForFlightTicks() {
    while (services::frameClock.frameTicks.load(std::memory_order_relaxed) < kTicksPerFlightPass && !flightOver()) {}
}

void flight() {
    for (;;) {
        s.introTime = static_cast<std::int16_t>(s.introTime + frameDelta());
        if (s.rowOrigin < 30) {
            s.rowOrigin = static_cast<std::int16_t>(s.rowOrigin + frameDelta() / 2);
        } else {
            if (s.waveHeight < 70) s.waveHeight = static_cast<std::int16_t>(s.waveHeight + frameDelta());
            s.rowOrigin = 30;
            if (s.waveHeight > 70) s.waveHeight = 70;
            if (s.introTime < 200) {
                for (int g = 0; g <= 15; ++g) {
                    int r = getDacEntry(byte(239 + g)).red;
                    if (r < 4 * g) r += frameDelta();
                    if (r > 63) r = 63;
                    setDacEntry(byte(239 + g), byte(r), byte(r), byte(r));
                }
            }
        }
        if (s.introTime > 200) {
            fadeDown(1, 96, byte(frameDelta()));
            fadeDown(239, 254, byte(frameDelta()));
        }
        waitForFlightTicks();
        frameDelta() = static_cast<std::uint16_t>(services::takeFrameTicks() / 2);
        computeLandscapeHeights(s.wavePhase, s.waveHeight);
        drawLandscape(s.rowOrigin, s.introBuffer);
        copySurface(s.introBuffer, ScreenSurface);
        std::memset(s.introBuffer + 19200, 0, 32000);
        s.wavePhase = static_cast<std::int16_t>(s.wavePhase + 5 * frameDelta());
        if (s.wavePhase > 360) s.wavePhase = static_cast<std::int16_t>(s.wavePhase - 360);
        if (flightOver()) return;
    }
}

void logoPhase() {
    std::memset(ScreenSurface, 0, kPictureBytes);
    setRamp(4, 4, 4);
    if (!keyWaiting()) {
        for (int g = 0; g <= 17; ++g) {
            if (havePicture())
                copyRect(s.picture.pixels, ScreenSurface, 0, 120, 136, static_cast<std::int16_t>(121 + g), 90,
                         static_cast<std::int16_t>(20 - g / 2), kRowBytes);
            waitRetrace();
        }
    }
    // The logo opens on the song's row 48.
    while (songRow() < 48 && !keyWaiting()) {}
    int width = 2;
    services::clearFrameTicks();
    if (!keyWaiting()) {
        do {
            frameDelta() = static_cast<std::uint16_t>(services::takeFrameTicks() * 4);
            for (int i = 0; i <= 44; ++i)
                if (havePicture())
                    stretchRow(s.picture.pixels, ScreenSurface, static_cast<std::uint16_t>(kRowBytes * (36 + i)), 222,
                               static_cast<std::int16_t>(width), static_cast<std::int16_t>(160 - width / 2),
                               static_cast<std::int16_t>(50 + i));
            width += frameDelta();
            waitRetrace();
        } while (width < 272 && !keyWaiting());
    }
    // The flash comes with the song's third position.
    while (songPosition() < 2 && !keyWaiting()) {}
    if (!keyWaiting()) setDacEntry(0, 63, 63, 63);
    if (!keyWaiting())
        for (int k = 0; k < 7; ++k) waitRetrace();
    if (!keyWaiting()) setDacEntry(0, 32, 32, 32);
    if (!keyWaiting() && havePicture()) copyRect(s.picture.pixels, ScreenSurface, 0, 82, 114, 120, 90, 120, kRowBytes);
}

void sparkPhase() {
    bool sparks = !keyWaiting();
    if (sparks) initSparks();
    services::clearFrameTicks();
    if (!keyWaiting())
        for (int g = 0; g <= 15; ++g) setDacEntry(byte(31 + g), byte(2 * g), byte(4 * g), 0);
    for (int g = 0; g <= 15; ++g) setDacEntry(byte(47 + g), byte(2 * g + 31), 63, byte(g));
    do {
        int v = getDacEntry(0).red;
        if (v > 0) v -= 2;
        if (v < 0) v = 0;
        setDacEntry(0, byte(v), byte(v), byte(v));
        services::clearFrameTicks();
        if (sparks) stepSparks();
        waitRetrace();
    } while (!((songPosition() >= 2 && songRow() >= 24) || keyWaiting()));
    if (!keyWaiting()) {
        for (int k = 0; k < 50; ++k) {
            for (int g = 1; g <= 15; ++g) {
                int v = getDacEntry(byte(239 + g)).red - 2;
                if (v < 0) v = 0;
                setDacEntry(byte(239 + g), byte(v), byte(v), byte(v));
            }
            waitRetrace();
        }
    }
}

void bouncePhase() {
    std::memset(ScreenSurface, 0, kPictureBytes);
    setRamp(4, 2, 4);
    std::memset(s.introBuffer, 0, kPictureBytes);
    runBouncingLogo(s.picture, s.introBuffer);
}

}  // namespace

void runIntro() {
    s = IntroState{};
    setUp();
    flight();
    logoPhase();
    sparkPhase();
    bouncePhase();
    services::removeFrameClock();
    platform::dos::release(landscape.colourMap, kColourMapBytes);
    landscape.colourMap = nullptr;
    freeSurface(s.introBuffer);
    freePcx(s.picture);
}

}  // namespace intro

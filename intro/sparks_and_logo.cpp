/*
 * Moves and draws the intro's two closing effects in fixed point. initSparks has to fill the spark
 * array before stepSparks runs; a step erases, moves and redraws straight on the screen, and reads
 * the screen back to tell sparks from picture. runBouncingLogo works through a buffer instead: it
 * draws the logo there, copies the whole buffer to the screen and then wipes the logo from the
 * buffer for the next pass.
 */
#include "intro/sparks_and_logo.h"

#include "graphics/copy.h"
#include "graphics/draw.h"
#include "graphics/palette.h"
#include "platform/keyboard.h"
#include "services/random.h"

namespace intro {

SparksAndLogo sparksAndLogo;

void resetSparksAndLogo() { sparksAndLogo = SparksAndLogo{}; }

namespace {

using graphics::ScreenSurface;

std::int16_t pixelX(const Spark& s) { return static_cast<std::int16_t>(s.x / 64); }
std::int16_t pixelY(const Spark& s) { return static_cast<std::int16_t>(s.y / 64); }

}  // namespace

void initSparks() {
    for (Spark& s : sparksAndLogo.sparks) {
        // The ranges are the screen in 1/64 pixel: 320 x 64 = 20480 and 200 x 64 = 12800.
        s.x = services::random(20480);
        s.y = services::random(12800);
        // Drawn again while 0, so that no spark starts without sideways speed.
        do {
            s.vx = static_cast<std::int16_t>((services::random(6) - 3) * 64);
        } while (s.vx == 0);
        s.vy = static_cast<std::int16_t>(services::random(30));
        s.level = 31 * 64;
    }
}

void stepSparks() {
    for (Spark& s : sparksAndLogo.sparks) {
        // Only spark colours are erased; the logo's shades lie above 63.
        if (graphics::getPixel(pixelX(s), pixelY(s), ScreenSurface) < 64)
            graphics::putPixel(pixelX(s), pixelY(s), 0, ScreenSurface);
        s.x = static_cast<std::uint16_t>(s.x + s.vx);
        if (s.vx > 0) --s.vx;
        if (s.vx < 0) ++s.vx;
        s.y = static_cast<std::uint16_t>(s.y - s.vy);
        --s.vy;
        // The level falls from 31 to 1 and stays there, so the colours run from 62 down to 32:
        // never 0, and below the 64 where erasing stops.
        if (s.level / 64 > 1) s.level = static_cast<std::int16_t>(s.level - 17);
        // Drawn on black only, so sparks pass behind the logo.
        if (graphics::getPixel(pixelX(s), pixelY(s), ScreenSurface) == 0)
            graphics::putPixel(pixelX(s), pixelY(s), static_cast<std::uint8_t>(s.level / 64 + 31), ScreenSurface);
    }
}

void BouncingLogo::advance() {
    y = static_cast<std::int16_t>(y + v);
    v = static_cast<std::int16_t>(v + 3);
    ++x;
    if (y > 10240) {  // the floor: each bounce gives back 20 of the speed
        // A fall at 100 turns into -80, a rise; one at 15 would give 5, still downwards, and is
        // set to 0 so that the logo comes to rest.
        v = static_cast<std::int16_t>(20 - v);
        if (v > 0) v = 0;
    }
}

void runBouncingLogo(const graphics::PcxPicture& picture, graphics::Surface buffer) {
    BouncingLogo& b = sparksAndLogo.logo;
    b = BouncingLogo{};
    do {
        if (platform::keyboard::keyAvailable()) return;
        // Taken once before advance() changes y, so the wipe below hits the row that was drawn.
        std::int16_t row = b.row();
        if (picture.pixels)
            graphics::copyRect(picture.pixels, buffer, 0, 171, b.width(), 187, b.x, row, graphics::kRowBytes);
        graphics::copySurface(buffer, ScreenSurface);
        graphics::fillRect(b.x, row, static_cast<std::int16_t>(b.x + 130), static_cast<std::int16_t>(row + 17), 0,
                           buffer);
        ++b.frames;
        graphics::waitRetrace();
        b.advance();
    } while (!b.done());
}

}  // namespace intro

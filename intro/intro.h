// The opening sequence, in step with "tp2.mod": a flight over the shaded
// landscape under the top logo, the logo parts of "Kv.Pcx" unrolling,
// stretching open and flashing in, sparks, and the bouncing logo.
#pragma once

#include <cstdint>

#include "graphics/pcx.h"
#include "graphics/surface.h"

namespace intro {

struct IntroState {
    graphics::Surface introBuffer = nullptr;
    graphics::PcxPicture picture;  // "Kv.Pcx"; empty when it could not be used
    std::int16_t rowOrigin = 0, waveHeight = 0, wavePhase = 0;
    std::int16_t introTime = 0;
};

extern IntroState introState;
void resetIntroState();

// The smallest picture whose rows the intro reads: 320 wide, 187 rows.
inline constexpr std::uint32_t kIntroPictureBytes = graphics::kRowBytes * 187;

// Runs once, right after the start-up screen; returns with the song
// playing and a key that cut it short still waiting.
void runIntro();

}  // namespace intro

// The card's mixer, its own business: the tails of voices cut short, the
// output level and the limiter, and the hooks the card's tests use. Only
// the card (gus.cpp) and its tests include this.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gus.h"

namespace platform::gus {

// The level of the mix: the card's own. The game's effects are written up
// to 3.6 times its loudest music note, and at this level they stand that
// far over the music with room to spare; the limiter below is a safety
// net that many loud voices at once may still reach, seldom in play.
inline constexpr float kOutputGain = 1.0f;

// The limiter at the end of the mix: nothing leaves the card above its
// ceiling (-0.5 dBFS), so nothing is ever clipped. It looks ahead by
// kLimiterDelay frames, which it delays the output by (2.2 ms). The peaks
// are taken in blocks of 16 frames; the gain a block needs is reached over
// the four blocks before it (a 1.5 ms attack, in straight pieces), held
// while any block in reach needs it, and let back up to 1 with a time
// constant of 120 ms. At rest (gain 1) it passes the mix through unchanged.
inline constexpr int kLimiterBlock = 16, kLimiterAttackBlocks = 4;
inline constexpr int kLimiterDelay = (kLimiterAttackBlocks + 2) * kLimiterBlock;
inline constexpr float kLimiterCeiling = 0.944f;  // of full scale

struct Limiter {
    static constexpr int kRing = 128, kBlocks = 8;  // frames in reach, and blocks (powers of 2)
    std::array<float, 2 * kRing> frames{};  // the mix waiting to go out, as a ring
    std::uint64_t taken = kLimiterDelay;  // frames taken in; the first kLimiterDelay are silence
    float peak = 0;  // of the block being taken in
    // By block: the gain it needs, the held gain, the gain at its first frame.
    std::array<float, kBlocks> need, held, gain;
    float release = 1;
    std::uint64_t lastSound = 0;  // frames taken in when the last one that was not silent came
    int calm = kBlocks;  // blocks in a row that needed no gain and got none
    Limiter() { need.fill(1), held.fill(1), gain.fill(1); }
    bool operator==(const Limiter&) const = default;
};

struct GusMixer {
    std::array<Voice, kTails> tails{};
    Limiter limiter;
    bool operator==(const GusMixer&) const = default;
};

extern GusMixer gusMixer;

// The mix and its output take their widest path (AVX2) where the processor
// has one, with the bytes of the narrower; tests turn it off to compare.
extern bool wideMix;

// Told the gain of every block of kLimiterBlock frames the limiter lets
// out (1 at rest), for the tests that measure how often it acts. Frames the
// card renders as silence with nothing left on the way out are not told.
using LimiterWatch = void (*)(float gain);
extern LimiterWatch limiterWatch;

}  // namespace platform::gus

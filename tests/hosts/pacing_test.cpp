// The window's pace: program time held to what the sound device has played.
#include "hosts/speakers/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "hosts/speakers/sound_ring.h"
#include "platform/host.h"

namespace {

using hosts::speakers::Pacing;
using hosts::speakers::SoundRing;
using platform::kTimePerSample;
using platform::kTimePerSecond;

// The device takes `frames` from the ring, as it does while it plays.
void play(SoundRing& ring, std::uint64_t frames) {
    std::vector<std::int16_t> buffer(2 * 1024);
    for (std::uint64_t done = 0; done < frames; done += 1024) {
        ring.push(buffer.data(), 1024);
        ring.drain(buffer.data(), 1024);
    }
}

// A pace begun afresh (after a pause) with the device 10 s into its
// playing: program time runs on no further ahead of the device than a
// fresh start does, instead of the whole 10 s at once (the window ran at
// full speed for as long as it had played before the pause).
TEST(Pacing, APaceBegunAfreshCountsWhatTheDevicePlayedBeforeOnce) {
    for (std::uint64_t before : {0u, 441000u}) {
        SoundRing ring;
        play(ring, before);
        platform::ProgramTime start = before * kTimePerSample;
        Pacing pacing(&ring, start);
        ASSERT_EQ(pacing.waitBefore(start), std::chrono::steady_clock::duration::zero());
        auto wait = pacing.waitBefore(start + kTimePerSecond);
        EXPECT_TRUE(pacing.soundPaces());
        EXPECT_GT(wait, std::chrono::milliseconds(900)) << before << " frames played before";
        EXPECT_LE(wait, std::chrono::seconds(1)) << before << " frames played before";
    }
}

}  // namespace

// Instruments made from their description: additive tones (band-limited by
// construction, so loops repeat exactly), drums from noise and falling
// sines, a formant voice, and jingles of several notes in one sample.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/generators/modgen/song.h"

namespace modgen {

inline constexpr std::size_t kMaxSampleBytes = 65534;  // the length field counts 16-bit words

struct SampleData {
    std::vector<std::int8_t> bytes;  // starts with two zero bytes
    std::uint32_t loopStart = 0, loopLength = 0;  // in bytes; length 0: played once
    std::uint8_t volume = 64;
    double rate = 0;  // the sample rate it was made for
};

// Throws SongError (on the instrument's line) for an unknown kind or
// parameter, or a sound that does not fit a sample.
SampleData synthesise(const Instrument& instrument);

// The sample rate a tracker note plays a sample at on this player.
double rateOfPeriod(std::uint16_t period);
// A musical pitch "A4", "C#5" (scientific, A4 = 440 Hz) or plain Hz.
double pitchHz(const std::string& text);

}  // namespace modgen

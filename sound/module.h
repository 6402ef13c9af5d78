// The loaded MOD module: sample records, the order table and the patterns
// converted into blocks the player indexes directly; sample data lives in
// the card's memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sound {

struct ModSample {
    std::array<char, 23> name{};
    std::uint32_t cardAddress = 0;
    std::uint16_t length = 0;  // bytes
    std::uint16_t loopStart = 0;  // bytes
    std::uint16_t loopEnd = 0;  // bytes, 0: no loop
    std::uint8_t finetune = 0;
    std::uint8_t volume = 0;
    bool looped() const { return loopEnd > 2; }
};

struct PatternCell {
    std::uint16_t period;
    std::uint8_t noteIndex, sample, effect, param;
};

// 64 rows x 8 channel slots x 6 bytes, whatever the channel count.
inline constexpr std::size_t kPatternBlockBytes = 3072;
struct PatternBlock {
    std::uint8_t bytes[kPatternBlockBytes];
};

// Why the last load was refused, and the number or tag it was refused for.
enum class Refusal : std::uint8_t {
    None,
    NotFound,
    NotReadable,
    ShortHeader,
    TooManyChannels,
    OtherLayout,
    OrderEntry,
    NoMemory
};
struct LoadRefusal {
    Refusal cause = Refusal::None;
    std::uint32_t value = 0;  // DOS error, bytes read, channels, order entry or patterns
    std::array<char, 4> tag{};
};

struct ModModule {
    std::string title;
    std::uint8_t channelCount = 4, sampleCount = 31;
    std::uint8_t songLength = 0;
    std::array<std::uint8_t, 256> orderTable{};
    std::uint16_t patternCount = 0;
    std::array<PatternBlock*, 129> patterns{};
    std::array<ModSample, 32> samples{};
    std::uint16_t loadError = 0;
    LoadRefusal refusal;
    std::uint32_t cardWritePointer = 16, cardBankBase = 0;
};

extern ModModule modModule;
// An empty module and no refusal said yet. Forgets the pattern blocks, so
// only after the heap they were on has gone too (a power-on).
void resetModModule();

namespace loadError {
inline constexpr std::uint16_t None = 0, TooManyChannels = 1, Unreadable = 2, NoHeap = 3;
}

// Reads a module; sets and returns loadError. With `announce`, writes a
// line break to the text output after a successful load, and a line that
// says what is wrong to the standard error after a refused one. `keepFree`
// is what the caller still takes from the heap while the module is loaded:
// a module whose patterns would not leave that much in one block is
// refused as one that does not fit (code 3). A refused load leaves an
// empty module: no channels, no positions, no patterns, empty samples.
std::uint16_t loadModule(std::string_view fileName, bool announce = true, std::uint32_t keepFree = 0);
// What is wrong with the module the last load refused, in words
// ("a 12-channel module: at most 8 channels are played"); empty after a
// load that succeeded.
std::string loadErrorText();
void freeModule();
// The loader's side of the player's reset: empty records and patterns,
// card memory 0..31 cleared, the write pointer back at 16.
void clearModule();
std::uint8_t songLength();

// The cell of (pattern block, row, channel).
PatternCell patternCell(const PatternBlock& block, int row, int channel);

}  // namespace sound

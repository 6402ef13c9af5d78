// GusCard: the program's side of the wavetable card, programmed through its
// ports: finding it, resetting it, card memory, and the voice operations.
#pragma once

#include <cstdint>

namespace sound {

struct GusCard {
    std::uint16_t cardBasePort = 0x200;  // 200h: not found (yet)
    std::uint16_t voiceSelectPort = 0x102, registerSelectPort = 0x103, dataPort16 = 0x104, dataPort8 = 0x105,
                  memoryDataPort = 0x107;
};

extern GusCard gusCard;

// The voices the reset makes active; the program uses voices 1..14 of them.
inline constexpr int kCardVoices = 14;
// No card found yet (resetCard, by contrast, programs the card).
void resetGusCard();

// Card voice modes.
enum class VoiceMode : std::uint8_t { Once = 0, Looping = 8 };

// The voice address registers: high = (a >> 7) & 1FFFh, low = (a & 7Fh) << 9.
constexpr std::uint16_t addressHigh(std::uint32_t a) { return static_cast<std::uint16_t>((a >> 7) & 0x1FFF); }
constexpr std::uint16_t addressLow(std::uint32_t a) { return static_cast<std::uint16_t>((a & 0x7F) << 9); }

void detectCard();
void resetCard();
std::uint8_t peekCardMemory(std::uint32_t address);
void pokeCardMemory(std::uint32_t address, std::uint8_t value);
// Copies count bytes from `bytes` to card memory from `address` on.
void uploadBytes(const std::uint8_t* bytes, std::uint32_t address, std::uint32_t count);
void startVoice(int voice, VoiceMode mode, std::uint32_t start, std::uint32_t loopStart, std::uint32_t end,
                std::uint16_t frequencyValue, std::uint16_t volumeValue);
void stopVoice(int voice);
void setVoiceFrequency(int voice, std::uint16_t value);
void setVoiceVolume(int voice, std::uint16_t value);
void setVoicePan(int voice, std::uint8_t pan);
void setVoicePosition(int voice, std::uint32_t address);
void silenceAllVoices();
void cardDelay();

}  // namespace sound

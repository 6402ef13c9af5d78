// The wavetable card (Gravis UltraSound) at its I/O ports: voice and
// register select latches, the voice registers, 1 MiB of card memory, and
// 14 voices mixed to 44,100 stereo frames a second. This is what the rest
// of the machine sees: the registers and the port handlers, which inline
// into every port access. How the voices are mixed (tails, the limiter)
// is the card's own, in gus_mixer.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host.h"

namespace platform::gus {

inline constexpr std::uint32_t kMemoryBytes = 1u << 20;
inline constexpr int kVoices = 32;  // addressable; 14 are active after the reset

// Port offsets from the base.
namespace reg {
inline constexpr std::uint16_t MixControl = 0x000, Delay = 0x100, VoiceSelect = 0x102, RegisterSelect = 0x103,
                               Data16 = 0x104, Data8 = 0x105, MemoryData = 0x107;
}

// Voice control bits (register 00h / 80h).
namespace control {
inline constexpr std::uint8_t Stopped = 0x01, Stop = 0x02, Loop = 0x08, EndInterrupt = 0x20;
}

struct Voice {
    std::uint8_t control = control::Stopped | control::Stop;
    std::uint16_t frequency = 0;  // step per output frame in 1/1024 samples
    std::uint32_t loopStart = 0, end = 0;  // addresses in 1/512 (9 fraction bits from the registers)
    std::uint64_t position = 0;  // in 1/1024 of a byte
    std::uint16_t volume = 0;
    std::uint8_t pan = 7;
    std::uint8_t rampControl = 2;
    // What the voice was last heard at, left and right: a change of volume
    // or pan, and a start from silence, glide there over kDeclickFrames
    // instead of jumping, which would click. The glide carries on across
    // render calls, so the output does not depend on how a host cuts its
    // buffers.
    float heardLeft = 0, heardRight = 0;
    float glideToLeft = 0, glideToRight = 0, glideStepLeft = 0, glideStepRight = 0;
    int glideFrames = 0;
    bool operator==(const Voice&) const = default;
};

inline constexpr int kDeclickFrames = 32;

// A voice stopped or sent elsewhere while it is heard leaves a tail: a copy
// of it that plays on from where it was and fades out over the same glide,
// under the new note's fade in. Only the mix sees tails; the registers show
// the voice as stopped at once.
inline constexpr int kTails = 32;

struct GusState {
    bool present = false;
    std::uint16_t base = 0;
    std::uint8_t voiceSelect = 0, registerSelect = 0;
    std::uint32_t memoryAddress = 0;
    std::uint8_t mixControl = 3, reset = 0, activeVoices = 14;
    std::array<Voice, kVoices> voices{};
    std::uint32_t running = 0;  // bit n: voice n is neither stopped nor stopping
    std::uint32_t fading = 0;  // bit n: tail n still sounds (the mixer's, gus_mixer.h)
    std::vector<std::uint8_t> memory;
    bool operator==(const GusState&) const = default;
};

extern GusState gusState;

// The host's choice: a card at `base` (210h..270h), or none (base 0).
void resetGus(std::uint16_t base);
// Asked on every port access, so kept here where it inlines.
inline bool decodes(std::uint16_t port) {
    if (!gusState.present) return false;
    auto offset = static_cast<std::uint16_t>(port - gusState.base);
    return offset == reg::MixControl || offset == reg::Delay ||
           (offset >= reg::VoiceSelect && offset <= reg::MemoryData);
}

// The data ports write or read the register selected at base + 103h.
// Registers 43h and 44h, the card memory address (low word, high byte), are
// handled inline below; these do the voice and global registers.
inline constexpr std::uint8_t kMemoryLow = 0x43, kMemoryHigh = 0x44;
void writeRegister16(std::uint16_t value);
void writeRegister8(std::uint8_t value);
std::uint8_t readRegister8();

// Card memory at the address set through registers 43h/44h; the byte after
// the end mirrors byte 0, so interpolation needs no wrap.
inline void writeMemory(std::uint32_t address, std::uint8_t value) {
    gusState.memory[address & (kMemoryBytes - 1)] = value;
    if ((address & (kMemoryBytes - 1)) == 0) gusState.memory[kMemoryBytes] = value;
}

// What writing `count` bytes through registers 43h/44h and the memory data
// port, a byte at a time from `address` on, leaves: the bytes in memory,
// register 44h selected and the address at the last byte.
void writeMemoryBytes(const std::uint8_t* bytes, std::uint32_t address, std::uint32_t count);

// Everything but the select latches and the memory address changes what
// the card plays from then on; a memory byte only while a voice runs or a
// tail still sounds (both read the memory as they are mixed).
inline void beforeSoundChanges() { host().catchUpSound(); }
inline bool memoryIsHeard() { return gusState.running || gusState.fading; }

inline void writeData16(std::uint16_t value) {
    GusState& g = gusState;
    if (g.registerSelect == kMemoryLow) {
        g.memoryAddress = (g.memoryAddress & 0xFF0000) | value;
        return;
    }
    beforeSoundChanges();
    writeRegister16(value);
}

inline void writeData8(std::uint8_t value) {
    GusState& g = gusState;
    if (g.registerSelect == kMemoryHigh) {
        g.memoryAddress = (g.memoryAddress & 0xFFFF) | (std::uint32_t{value} << 16);
        return;
    }
    beforeSoundChanges();
    writeRegister8(value);
}

// The port handlers inline into every access, so each call site's branch
// learns its own port (a sample upload is five accesses a byte).
inline void writePort(std::uint16_t port, std::uint8_t value) {
    GusState& g = gusState;
    switch (static_cast<std::uint16_t>(port - g.base)) {
        case reg::MixControl:
            beforeSoundChanges();
            g.mixControl = value;
            break;
        case reg::VoiceSelect: g.voiceSelect = value; break;
        case reg::RegisterSelect: g.registerSelect = value; break;
        case reg::Data16: writeData16(value); break;
        case reg::Data8: writeData8(value); break;
        case reg::MemoryData:
            if (memoryIsHeard()) beforeSoundChanges();
            writeMemory(g.memoryAddress, value);
            break;
        default: break;
    }
}

inline void writePortWord(std::uint16_t port, std::uint16_t value) {
    if (static_cast<std::uint16_t>(port - gusState.base) == reg::Data16) {
        writeData16(value);
    } else {
        writePort(port, static_cast<std::uint8_t>(value));
    }
}

inline std::uint8_t readPort(std::uint16_t port) {
    GusState& g = gusState;
    switch (static_cast<std::uint16_t>(port - g.base)) {
        case reg::Data8: beforeSoundChanges(); return readRegister8();  // a voice may have stopped since
        case reg::MemoryData: return g.memory[g.memoryAddress & (kMemoryBytes - 1)];
        case reg::VoiceSelect: return g.voiceSelect;
        case reg::RegisterSelect: return g.registerSelect;
        default: return 0;
    }
}

// Renders `frames` stereo frames of what the card plays (interleaved left,
// right), kLimiterDelay frames behind the registers: adding nothing for
// stopped voices (once their tails have faded), silence without a card.
void render(std::int16_t* out, std::size_t frames);

// The amplitude a volume value gives: its top 12 bits as a 4-bit exponent
// over an 8-bit mantissa, each exponent step a doubling; 0 is silent.
float volumeGain(std::uint16_t volume);

}  // namespace platform::gus

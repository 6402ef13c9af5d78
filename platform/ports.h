// The I/O ports of the emulated PC, by number, for code that programs the
// hardware the way the original did (out dx, al / in al, dx).
#pragma once

#include <cstdint>

#include "platform/gus.h"
#include "platform/host.h"
#include "platform/timer.h"

namespace platform {

namespace port {
inline constexpr std::uint16_t PicCommand = 0x20;  // 8259: 20h = end of interrupt
inline constexpr std::uint16_t PitChannel0 = 0x40;  // 8253 counter 0 data
inline constexpr std::uint16_t PitCommand = 0x43;  // 8253 mode/command
inline constexpr std::uint16_t KeyboardData = 0x60;  // last byte from the keyboard controller
inline constexpr std::uint16_t DacReadIndex = 0x3C7;  // DAC: entry to read next
inline constexpr std::uint16_t DacWriteIndex = 0x3C8;  // DAC: entry to write next
inline constexpr std::uint16_t DacData = 0x3C9;  // DAC: red, green, blue in turn
inline constexpr std::uint16_t InputStatus1 = 0x3DA;  // VGA: bit 3 vertical retrace
}  // namespace port

// Ports the card does not decode: the PIC, the PIT, the DAC, the keyboard.
void outBoardPort(std::uint16_t number, std::uint8_t value);
std::uint8_t inBoardPort(std::uint16_t number);

// The ports a card memory byte is written through, five accesses a byte:
// register select <- 43h, 16-bit data <- address bits 0..15, register
// select <- 44h, 8-bit data <- bits 16..23, memory data <- the byte.
struct CardMemoryPorts {
    std::uint16_t registerSelect, data16, data8, memoryData;
};

// Writes the first bytes of `bytes` to card memory from `address` on by
// that sequence, as many as can go at once, and says how many (0: the next
// byte must go access by access). While no voice runs, so nothing needs
// rendering first, and their bus time reaches no event, the accesses change
// only the memory, two latches and the clock: a run of them is one step,
// with the same end state and the same time spent (a module's upload is
// millions of accesses).
std::uint32_t outCardMemoryRun(const CardMemoryPorts& ports, const std::uint8_t* bytes, std::uint32_t address,
                               std::uint32_t count);

// The card's ports are the busiest (every byte of a sample goes through
// them), so their path inlines into the caller.
inline void outPort(std::uint16_t number, std::uint8_t value) {
    if (gus::decodes(number)) {
        busTime();
        gus::writePort(number, value);
        return;
    }
    outBoardPort(number, value);
}

inline void outPortWord(std::uint16_t number, std::uint16_t value) {
    if (gus::decodes(number)) {
        busTime();
        gus::writePortWord(number, value);
        return;
    }
    outBoardPort(number, static_cast<std::uint8_t>(value));
    outPort(static_cast<std::uint16_t>(number + 1), static_cast<std::uint8_t>(value >> 8));
}

inline std::uint8_t inPort(std::uint16_t number) {
    if (gus::decodes(number)) {
        busTime();
        return gus::readPort(number);
    }
    return inBoardPort(number);
}

}  // namespace platform

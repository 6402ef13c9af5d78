// The VGA as the program drives it: BIOS mode set (03h text, 13h graphics),
// mode-13h memory at A000h, text memory at B800h, the DAC and the retrace.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host.h"

namespace platform::vga {

inline constexpr std::uint8_t kTextMode = 0x03;
inline constexpr std::uint8_t kGraphicsMode = 0x13;
inline constexpr int kTextColumns = 80, kTextRows = 25;
inline constexpr int kWidth = 320, kHeight = 200;
inline constexpr int kPictureBytes = kWidth * kHeight;

struct VgaState {
    std::uint8_t mode = kTextMode;
    // A000:0000, the full 64 KiB window: 64,000 bytes shown, the rest margin.
    alignas(64) std::array<std::uint8_t, 65536> graphics{};
    // B800:0000, character/attribute pairs of the 80 x 25 text page.
    std::array<std::uint8_t, kTextColumns * kTextRows * 2> text{};
    // The DAC: 6 bits per component.
    std::array<std::uint8_t, 768> dac{};
    std::uint8_t dacWriteIndex = 0, dacReadIndex = 0;
    int dacWriteComponent = 0, dacReadComponent = 0;
    // BIOS cursor position of page 0 (column, row from 0).
    int cursorColumn = 0, cursorRow = 0;
};

extern VgaState vgaState;

void resetVga();

// int 10h AH = 00h: switches mode, clears the memory, loads the mode's
// default palette (entry 0 black) and homes the cursor.
void setVideoMode(std::uint8_t mode);
std::uint8_t videoMode();

// Ports 3C7h (read index), 3C8h (write index), 3C9h (data), 3DAh (input status 1).
void writeDacReadIndex(std::uint8_t index);
void writeDacWriteIndex(std::uint8_t index);
void writeDacData(std::uint8_t value);
std::uint8_t readDacData();
std::uint8_t readInputStatus();  // bit 3: vertical retrace under way

// Returns at the end of a vertical retrace: the current one if it is under
// way, otherwise the next.
void waitRetrace();

// The mode-13h memory, ScreenSurface.
std::uint8_t* screenMemory();

}  // namespace platform::vga

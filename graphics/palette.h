// Palette tables, the DAC operations and the fades every screen is made of.
#pragma once

#include <array>
#include <cstdint>

namespace graphics {

// 256 entries of red, green, blue (0..63); entry i at bytes 3i..3i+2.
using Palette = std::array<std::uint8_t, 768>;

struct Rgb {
    std::uint8_t red, green, blue;
};

// From the day picture at start-up, rewritten by every title-menu visit.
extern Palette MenuPalette;
// From the night picture at start-up; loaded at every game start.
extern Palette GamePalette;
void resetPalettes();  // all black

// Returns at the end of a vertical retrace (the current one, if under way).
void waitRetrace();
void setDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
Rgb getDacEntry(std::uint8_t index);

// Entries 1..255; entry 0 is left alone by all three.
void loadPalette(const Palette& table);
void savePalette(Palette& table);
void blackOutPalette();

// One step of raising entries first..last toward the table: a component
// below its target rises by step (8-bit), one above it drops to it at once.
void fadeTowards(const Palette& table, int first, int last, std::uint8_t step);
// One step of lowering entries first..last toward black; a component that
// wrapped below zero (above 65) becomes 0.
void fadeDown(int first, int last, std::uint8_t step);
// Entries 1..255 to black, one level per retrace, over 63 retraces.
void fadeToBlack();

}  // namespace graphics

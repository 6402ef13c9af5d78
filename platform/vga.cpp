/*
 * Holds the emulated VGA's memory, DAC and cursor in one global record and works out the retrace
 * from the host's clock. A mode set refills the chosen mode's memory and palette. After that the
 * DAC ports change the palette one component at a time. No retrace state is stored: both retrace
 * functions compute it from the current time.
 */
#include "platform/vga.h"

#include <algorithm>

namespace platform::vga {

VgaState vgaState;

namespace {

VgaState& v = vgaState;

void setEntry(int i, int r, int g, int b) {
    v.dac[3 * i] = static_cast<std::uint8_t>(r);
    v.dac[3 * i + 1] = static_cast<std::uint8_t>(g);
    v.dac[3 * i + 2] = static_cast<std::uint8_t>(b);
}

// The 64 EGA colours the BIOS loads for text mode: rgbRGB, 2/3 + 1/3 intensity.
void loadTextPalette() {
    v.dac.fill(0);
    for (int i = 0; i < 64; ++i) {
        // The primary bit adds 42 and the secondary bit 21, so a component reaches at most 63, the
        // 6-bit limit. Colour 20 has bits 2 and 4 set: red 42, green 21, blue 0, which is brown.
        auto level = [i](int primary, int secondary) {
            return ((i >> primary) & 1) * 42 + ((i >> secondary) & 1) * 21;
        };
        setEntry(i, level(2, 5), level(1, 4), level(0, 3));
    }
}

// The VGA BIOS's default 256-colour palette: the 16 CGA colours, 16 greys,
// then 24 hues at three saturations and three intensities, then black.
void loadGraphicsPalette() {
    static constexpr int cga[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
        {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static constexpr int greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    static constexpr int levels[3][3][5] = {{{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
                                            {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
                                            {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}}};
    // Steps around the colour wheel from blue: (r, g, b) as indices into a level row.
    static constexpr int wheel[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                         {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                         {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                         {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    v.dac.fill(0);
    for (int i = 0; i < 16; ++i) setEntry(i, cga[i][0], cga[i][1], cga[i][2]);
    for (int i = 0; i < 16; ++i) setEntry(16 + i, greys[i], greys[i], greys[i]);
    // Three intensities, three saturations and 24 hues fill entries 32 to 247; 248 to 255 keep the
    // black of the fill above. Entry 32 takes step (0, 0, 4) of the first row: pure blue, (0, 0,
    // 63).
    int index = 32;
    for (const auto& intensity : levels)
        for (const auto& saturation : intensity)
            for (const auto& step : wheel)
                setEntry(index++, saturation[step[0]], saturation[step[1]], saturation[step[2]]);
}

}  // namespace

void resetVga() {
    v = VgaState{};
    // The fresh record has zeroed text cells and an all-black DAC; the mode set puts in the blanks
    // and the text palette.
    setVideoMode(kTextMode);
}

void setVideoMode(std::uint8_t mode) {
    v.mode = mode;
    // Any mode number other than 13h gets the text setup. Each branch clears only its own memory,
    // so the other mode's contents survive the switch.
    if (mode == kGraphicsMode) {
        v.graphics.fill(0);
        loadGraphicsPalette();
    } else {
        for (std::size_t i = 0; i < v.text.size(); i += 2) {
            v.text[i] = ' ';
            v.text[i + 1] = 0x07;
        }
        loadTextPalette();
    }
    v.cursorColumn = v.cursorRow = 0;
    // Only the component counters restart; the DAC indices keep their values.
    v.dacWriteComponent = v.dacReadComponent = 0;
}

std::uint8_t videoMode() { return v.mode; }

void writeDacReadIndex(std::uint8_t index) {
    busTime();
    v.dacReadIndex = index;
    v.dacReadComponent = 0;
}

void writeDacWriteIndex(std::uint8_t index) {
    busTime();
    v.dacWriteIndex = index;
    v.dacWriteComponent = 0;
}

void writeDacData(std::uint8_t value) {
    busTime();
    // Only the low 6 bits are kept. The entry index is 8 bits wide and wraps from 255 to 0, so the
    // highest byte written is 3 * 255 + 2 = 767, the last of the array.
    v.dac[3 * v.dacWriteIndex + v.dacWriteComponent] = value & 0x3F;
    if (++v.dacWriteComponent == 3) {
        v.dacWriteComponent = 0;
        ++v.dacWriteIndex;
    }
}

std::uint8_t readDacData() {
    busTime();
    // Reading has its own index and component, so it does not disturb a write sequence under way.
    std::uint8_t value = v.dac[3 * v.dacReadIndex + v.dacReadComponent];
    if (++v.dacReadComponent == 3) {
        v.dacReadComponent = 0;
        ++v.dacReadIndex;
    }
    return value;
}

std::uint8_t readInputStatus() {
    // Charged before the clock is read, so the bit shows the state after the access.
    busTime();
    ProgramTime t = host().now();
    std::uint64_t n = retraceAt(t);
    bool inRetrace = n >= 1 && t < retraceStart(n) + kRetraceLength;
    return inRetrace ? 0x08 : 0x00;
}

void waitRetrace() {
    ProgramTime t = host().now();
    std::uint64_t n = retraceAt(t);
    // The end of a retrace counts as past. A second call straight after the first therefore waits
    // for the next retrace instead of returning at once.
    if (n == 0 || t >= retraceStart(n) + kRetraceLength) ++n;
    host().advanceTo(retraceStart(n) + kRetraceLength);
}

// The pointer stays good across mode sets and resets, since both refill the array in place.
std::uint8_t* screenMemory() { return v.graphics.data(); }

}  // namespace platform::vga

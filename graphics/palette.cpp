/*
 * Reads and writes the VGA's DAC colours through its ports and builds the fades on that. A fade
 * step keeps no state of its own: it reads each entry back from the DAC, moves it and writes it
 * again, so callers repeat the step and pace it with waitRetrace.
 */
#include "graphics/palette.h"

#include "platform/ports.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace graphics {

using platform::inPort;
using platform::outPort;
namespace port = platform::port;

Palette MenuPalette{};
Palette GamePalette{};

void resetPalettes() {
    MenuPalette = {};
    GamePalette = {};
}

void waitRetrace() { platform::vga::waitRetrace(); }

void setDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The index and the three components form one sequence on shared ports; an interrupt routine
    // using the DAC in between would upset it. Interrupts stay off until cli goes out of scope.
    platform::timer::InterruptsOff cli;
    outPort(port::DacWriteIndex, index);
    outPort(port::DacData, red);
    outPort(port::DacData, green);
    outPort(port::DacData, blue);
}

Rgb getDacEntry(std::uint8_t index) {
    platform::timer::InterruptsOff cli;
    outPort(port::DacReadIndex, index);
    // Separate statements fix the order of the reads, since each one moves the DAC on to the next
    // component.
    Rgb c;
    c.red = inPort(port::DacData);
    c.green = inPort(port::DacData);
    c.blue = inPort(port::DacData);
    return c;
}

void loadPalette(const Palette& table) {
    for (int i = 1; i <= 255; ++i)
        setDacEntry(static_cast<std::uint8_t>(i), table[3 * i], table[3 * i + 1], table[3 * i + 2]);
}

void savePalette(Palette& table) {
    for (int i = 1; i <= 255; ++i) {
        Rgb c = getDacEntry(static_cast<std::uint8_t>(i));
        table[3 * i] = c.red;
        table[3 * i + 1] = c.green;
        table[3 * i + 2] = c.blue;
    }
}

void blackOutPalette() {
    for (int i = 1; i <= 255; ++i) setDacEntry(static_cast<std::uint8_t>(i), 0, 0, 0);
}

namespace {

std::uint8_t raised(std::uint8_t c, std::uint8_t target, std::uint8_t step) {
    if (c < target) c = static_cast<std::uint8_t>(c + step);
    // Trims an overshoot as well: 60 with target 62 and step 5 becomes 65, then 62.
    if (c > target) c = target;
    return c;
}

std::uint8_t lowered(std::uint8_t c, std::uint8_t step) {
    if (c > 0) c = static_cast<std::uint8_t>(c - step);
    // Catches the 8-bit wrap: 2 less 5 is 253, which becomes 0.
    if (c > 65) c = 0;
    return c;
}

}  // namespace

void fadeTowards(const Palette& table, int first, int last, std::uint8_t step) {
    for (int i = first; i <= last; ++i) {
        auto index = static_cast<std::uint8_t>(i);
        Rgb c = getDacEntry(index);
        setDacEntry(index, raised(c.red, table[3 * index], step), raised(c.green, table[3 * index + 1], step),
                    raised(c.blue, table[3 * index + 2], step));
    }
}

void fadeDown(int first, int last, std::uint8_t step) {
    for (int i = first; i <= last; ++i) {
        auto index = static_cast<std::uint8_t>(i);
        Rgb c = getDacEntry(index);
        setDacEntry(index, lowered(c.red, step), lowered(c.green, step), lowered(c.blue, step));
    }
}

void fadeToBlack() {
    // A component is at most 63, so 63 steps of 1 bring even the brightest to 0.
    for (int pass = 0; pass < 63; ++pass) {
        fadeDown(1, 255, 1);
        waitRetrace();
    }
}

}  // namespace graphics

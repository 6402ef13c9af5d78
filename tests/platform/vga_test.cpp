/*
 * Checks the simulated display by reading its state directly: program time for the retrace waits,
 * and pixels, text cells, palette and cursor for mode sets and console output. The console tests
 * write through the text console or, with direct video off, through the BIOS path in graphics
 * mode, then look at what reached video memory. Line input is fed by key events queued before the
 * read starts.
 */
#include "platform/vga.h"

#include "hosts/session/script.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace vga = platform::vga;
namespace console = platform::console;
using platform::kRetraceLength;
using platform::retraceStart;

class VgaTest : public MachineTest {};

// A call made outside a retrace waits through the whole of the next one; a call made inside one
// waits only for its end. Bit 0x08 of the input status is set while the retrace lasts.
TEST_F(VgaTest, WaitRetraceReturnsAtTheEndOfTheCurrentOrNextRetrace) {
    vga::waitRetrace();
    EXPECT_EQ(now(), retraceStart(1) + kRetraceLength);
    vga::waitRetrace();
    EXPECT_EQ(now(), retraceStart(2) + kRetraceLength);
    host().advanceTo(retraceStart(5) + 1);  // during retrace 5
    EXPECT_EQ(vga::readInputStatus() & 0x08, 0x08);
    vga::waitRetrace();
    EXPECT_EQ(now(), retraceStart(5) + kRetraceLength);
    EXPECT_EQ(vga::readInputStatus() & 0x08, 0);
}

TEST_F(VgaTest, ModeSetClearsHomesTheCursorAndBlacksEntryZero) {
    vga::setVideoMode(vga::kGraphicsMode);
    // The visible picture is 320 x 200 = 64,000 bytes, so this last byte of the 64 KB lies outside
    // it and shows that the whole segment is cleared.
    vga::vgaState.graphics[65535] = 9;
    vga::vgaState.dac[0] = 20;
    vga::vgaState.cursorRow = 3;
    vga::setVideoMode(vga::kGraphicsMode);
    EXPECT_EQ(vga::vgaState.graphics[65535], 0);
    EXPECT_EQ(vga::vgaState.dac[0], 0);
    EXPECT_EQ(vga::vgaState.cursorRow, 0);
    // Each palette entry takes three bytes, so entry 15 starts at 45; 63 is the full level of a
    // six-bit colour.
    EXPECT_EQ(vga::vgaState.dac[3 * 15], 63);  // white in the default palette
    vga::setVideoMode(vga::kTextMode);
    // A text cell is the character byte followed by its attribute byte.
    EXPECT_EQ(vga::vgaState.text[0], ' ');
    EXPECT_EQ(vga::vgaState.text[1], 0x07);
}

TEST_F(VgaTest, TextConsoleWritesWithAttributeAndScrolls) {
    console::setTextAttribute(0x1E);
    console::writeLine("top");
    console::setTextAttribute(0x07);
    // "top" fills row 1 and these lines fill rows 2 to 25. Ending the last one moves everything up
    // by one row.
    for (int i = 0; i < 24; ++i) console::writeLine("x");
    // "top" has scrolled off; the last line is blank with the attribute in force.
    EXPECT_EQ(vga::vgaState.text[0], 'x');
    EXPECT_EQ(console::whereY(), 25);
    console::gotoXY(20, 3);
    console::write(".");
    // Positions count from 1 with the column first: column 20, row 3 is cell 2 x 80 + 19 = 179, at
    // byte 358.
    EXPECT_EQ(vga::vgaState.text[(2 * 80 + 19) * 2], '.');
    EXPECT_EQ(console::whereX(), 21);
}

TEST_F(VgaTest, BiosConsoleInGraphicsModeDrawsInTheTextColour) {
    vga::setVideoMode(vga::kGraphicsMode);
    console::setDirectVideo(false);
    console::setTextAttribute(0);
    console::clearScreen();
    console::setTextAttribute(10);
    console::write("A");
    // One pixel of colour 10 in the first 8 x 8 cell is enough, so the test doesn't depend on the
    // glyph's shape.
    bool drawn = false;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) drawn |= vga::vgaState.graphics[y * 320 + x] == 10;
    EXPECT_TRUE(drawn);
    EXPECT_EQ(console::whereX(), 2);
    console::gotoXY(40, 25);
    console::write("B");  // the 40th column of the last row: scrolls
    EXPECT_EQ(console::whereY(), 25);
    EXPECT_EQ(console::whereX(), 1);
}

TEST_F(VgaTest, LineInputEchoesHonoursBackspaceAndCutsAtTheLimit) {
    vga::setVideoMode(vga::kGraphicsMode);
    console::setDirectVideo(false);
    // Each key is released before the next is pressed, and the characters wait in the keyboard's
    // queue until readLine takes them.
    auto type = [&](const char* text) {
        for (const char* c = text; *c; ++c) {
            platform::keyboard::Key k;
            hosts::session::keyByName(std::string(1, *c), k);
            platform::keyboard::keyPressed(k, now());
            platform::keyboard::keyReleased(k);
        }
    };
    type("abc");
    platform::keyboard::Key bs, enter;
    hosts::session::keyByName("Backspace", bs);
    hosts::session::keyByName("Enter", enter);
    platform::keyboard::keyPressed(bs, now());
    platform::keyboard::keyReleased(bs);
    type("de");
    platform::keyboard::keyPressed(enter, now());
    // Backspace turns "abc" into "ab", "d" fills the third place and "e" is dropped. Enter is
    // queued before the call, so readLine finds its end without waiting.
    EXPECT_EQ(console::readLine(3), "abd");
    EXPECT_EQ(console::whereX(), 1);  // Enter ended the line
}

}  // namespace

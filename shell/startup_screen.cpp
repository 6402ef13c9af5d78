/*
 * Prints a page of joke messages, paced by counting screen retraces, with one real test in the
 * middle. If too little memory is free, the page breaks off into an error text and the program
 * ends; otherwise it runs to its last row and returns. The test comes before programMain allocates
 * its surfaces.
 */
#include "shell/startup_screen.h"

#include <string_view>

#include "graphics/palette.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/vga.h"
#include "services/random.h"

namespace shell {

namespace console = platform::console;
namespace dos = platform::dos;

namespace {

// The banner across the top, exactly 76 characters.
constexpr std::string_view kBanner = " Knurrvik presents : PLUMPEDAL v1.00  -  the hopping face from the fjords   ";
static_assert(kBanner.size() == 76);

void waitRetraces(int count) {
    for (int i = 0; i < count; ++i) graphics::waitRetrace();
}

void row(std::string_view text, int waits) {
    console::writeLine(text);
    waitRetraces(waits);
}

// Reached with less than kMemoryNeeded free, so the difference printed is positive: 200000 bytes
// free gives 20000.
[[noreturn]] void notEnoughMemory() {
    console::lineEnd();
    console::writeLine("Whoppsa!");
    console::writeLine("Not enough memory to run this game!");
    console::write("You need AT LEAST ");
    console::write(kMemoryNeeded - dos::freeMemory());
    console::writeLine(" more bytes to run this");
    console::writeLine("fantastic game");
    console::lineEnd();
    console::writeLine("Plumpedal hotline : hopp@knurrvik.example (we answer when the cows come home)");
    console::lineEnd();
    console::writeLine("This is the Tullekit edition. Whatever you do, do NOT watch Kanal Kviss!");
    console::lineEnd();
    dos::exitProgram(1);
}

// Row 9's brackets fill with dots, faster and faster: 325 retraces in all.
void progressDots() {
    // writeLine has left the cursor on the row below, hence the step up. The opening bracket is
    // the line's 19th character, so the dots begin at column 20.
    console::gotoXY(20, console::whereY() - 1);
    for (int k = 1; k <= 26; ++k) {
        // The wait shrinks by one retrace per dot: 25 before the first, none before the last.
        waitRetraces(26 - k);
        console::write(".");
    }
    console::lineEnd();
}

}  // namespace

void showStartupScreen() {
    platform::vga::setVideoMode(platform::vga::kTextMode);

    console::setTextAttribute(0x1E);
    row(kBanner, 0);
    console::setTextAttribute(0x07);
    row("", 0);
    row("Plumpedal_Init : 0x100", 10);
    console::write("Plumpedal_MemAvail(heap) : ");
    console::write(dos::freeMemory());
    row(" bytes ", 40);

    if (dos::freeMemory() < kMemoryNeeded) notEnoughMemory();

    console::write("That's ENOUGH _Dust : 4x");
    // The generator is still unseeded here: the first step makes the seed 1, and 1 * 5 >> 32 is 0,
    // so the line reads "4x000".
    console::write(services::random(5));
    row("00", 15);
    row("Prep_aring~sOme : shit", 0);
    row("SoYou_maywait ABIT : longer", 30);
    row("", 0);
    console::writeLine("Testing your IQ : [                          ]");
    progressDots();
    waitRetraces(20);
    row(" IQ_far_below_average = OK", 8);
    row("Testing Brain activity : LOW", 20);
    row("", 20);
    row("Setting up manipulating commercials...", 50);
    row("OK", 0);
    row("", 40);
    row("Loading Module....", 0);
    console::lineEnd();
    row("To play the game : Use left+right arrow + Ctrl to JUMP", 0);
}

}  // namespace shell

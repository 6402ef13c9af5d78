/*
 * Shuts down sound and graphics, switches to text mode, prints the farewell page in several
 * colours and ends the program. The title menu calls it from inside a frame, so the music is
 * stopped first and what it played from is freed after that. Control does not come back to the
 * caller.
 */
#include "shell/exit_screen.h"

#include <string_view>

#include "graphics/surface.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/vga.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"

namespace shell {

namespace console = platform::console;

namespace {

void line(std::string_view text) { console::writeLine(text); }

}  // namespace

void showExitScreen() {
    // stopMusic puts the system's timer handler back, which also unhooks the frame clock.
    sound::stopMusic();
    sound::freeModule();
    sound::silenceAllVoices();
    // Freeing the surfaces here relies on never returning: the menu frame that led here would go
    // on to use WorkBuffer.
    graphics::freeSurface(graphics::BackBuffer);
    graphics::freeSurface(graphics::WorkBuffer);
    platform::vga::setVideoMode(platform::vga::kTextMode);

    // An attribute holds for the text written after it, so it is set before its lines; this one is
    // light red on black.
    console::setTextAttribute(0x0C);
    line("Caution : READ THIS!");
    console::setTextAttribute(0x07);
    line("");
    line("The meaning of life has been discovered.");
    line("");
    line("The coder of this game has found his nirvana.");
    line("He wishes to continue making games,");
    line("but maybe in a more professional style. Anyone interested??");
    line("");
    line("If you want to get in touch with him for *any* reason,");
    line("ring Sjur Knurrvik on 12 34 56 78 (after the milking, please).");
    line("");
    console::setTextAttribute(0x0A);
    line("The Knurrvik gang :");
    line("-----------------------");
    line("  Code by    : Sjur Knurrvik");
    line("  Music by   : Kari Knurrvik,");
    line("               with a little help from Edvard Grieg");
    line("  GfX by     : Ola Dunderhaug,");
    line("               one pixel at a time");
    line("  Idea & Moral by");
    line("               the cows of Knurrvik farm");
    line("");
    line(" (Featuring : endmusic by : ");
    console::setTextAttribute(0x0F);
    line("Kari \"Banana\" Knurrvik");
    line("");
    line("Thx to all! (this game has no design due to laziness)");

    console::setTextAttribute(0x07);
    // The start-up screen's memory failure also ends with 1, so the exit code does not tell the
    // two apart.
    platform::dos::exitProgram(1);
}

}  // namespace shell

// The title menu: the title picture with its waving banner, the main menu,
// the difficulty menu and the greetings page.
#pragma once

#include <cstdint>

namespace shell {

struct TitleMenuState {
    std::int16_t menuItem = 1;  // 1..5 in the main menu, 1..3 in the difficulty menu
    bool difficultyMenu = false, startGame = false;
    std::uint8_t keyChar = 0, keyScan = 0;  // the last key read, kept from frame to frame
    std::int16_t frameCount = 0;
    std::int16_t bouncePos = 2880, bounceVel = -20;
    std::int16_t baseAngle = 0;  // kept from one visit to the next
    std::int16_t phase = 0;
};

extern TitleMenuState titleMenu;
void resetTitleMenu();

// Returns with the difficulty chosen and the frame clock installed; the
// quit entry (or Esc) ends the program through the exit screen.
void runTitleMenu();

}  // namespace shell

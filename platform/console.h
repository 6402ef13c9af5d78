// The console the program writes its text screens to: the 80 x 25 text page
// with colour attributes (direct video writes, as in text mode), and the
// display BIOS's teletype, which in mode 13h draws 8 x 8 characters into the
// picture (40 x 25 cells) in the text colour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::console {

struct ConsoleState {
    std::uint8_t textAttribute = 0x07;
    // Direct video: write to the text page at B800h. Off: through the BIOS,
    // which in mode 13h draws into the picture. Direct writes in mode 13h
    // land in text memory the display does not show.
    bool directVideo = true;
};

extern ConsoleState consoleState;

void resetConsole();

void setTextAttribute(std::uint8_t attribute);
std::uint8_t textAttribute();
void setDirectVideo(bool on);

// Writes code-page-865 bytes at the cursor. CR, LF, BS and BEL act as
// control characters; the screen scrolls up past the last row.
void write(std::string_view text);
void write(long number);
void lineEnd();
void writeLine(std::string_view text);
// Cursor position counted from 1, as the console's own calls take it.
void gotoXY(int column, int row);
int whereX();
int whereY();
// The whole screen to blanks (text) or to the text attribute's colour (mode 13h), cursor home.
void clearScreen();
// The console's line input: echoes at the cursor, Backspace removes the last
// character, Enter ends the line (echoed as a line end). Keeps at most
// maxLength characters; further typing is not taken.
std::string readLine(std::size_t maxLength = 127);

}  // namespace platform::console

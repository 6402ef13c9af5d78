/*
 * Turns bytes into character cells at the cursor held in vgaState, either in the 80-column text
 * page or, in mode 13h with direct video off, as 8 x 8 glyphs in the picture. Text output passes
 * through writeByte, which handles control characters, wrapping and scrolling and leaves the
 * drawing to putCell. The target is worked out again from the video mode and directVideo at each
 * step, so a change of either sends the next byte elsewhere with the same cursor. Line input
 * echoes through the same path.
 */
#include "platform/console.h"

#include <cstring>

#include "platform/bios_font.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/vga.h"

namespace platform::console {

ConsoleState consoleState;

namespace {

using vga::vgaState;

// Both conditions count: in mode 13h with directVideo still on, output goes to the text page and
// is 80 columns wide.
bool biosGraphics() { return vgaState.mode == vga::kGraphicsMode && !consoleState.directVideo; }

int columns() { return biosGraphics() ? 40 : vga::kTextColumns; }

void scrollUp() {
    if (biosGraphics()) {
        std::uint8_t* screen = vgaState.graphics.data();
        // The two ranges overlap, hence memmove; 8 pixel rows make one row of characters.
        std::memmove(screen, screen + 8 * vga::kWidth, (vga::kHeight - 8) * vga::kWidth);
        std::memset(screen + (vga::kHeight - 8) * vga::kWidth, 0, 8 * vga::kWidth);
        return;
    }
    auto& text = vgaState.text;
    constexpr int rowBytes = vga::kTextColumns * 2;
    std::memmove(text.data(), text.data() + rowBytes, (vga::kTextRows - 1) * rowBytes);
    for (int i = 0; i < rowBytes; i += 2) {
        text[(vga::kTextRows - 1) * rowBytes + i] = ' ';
        text[(vga::kTextRows - 1) * rowBytes + i + 1] = consoleState.textAttribute;
    }
}

void newRow() {
    // Rows count from 0: from row 24 the cursor would reach 25, so it is put back on 24 and the
    // contents move instead.
    if (++vgaState.cursorRow >= vga::kTextRows) {
        vgaState.cursorRow = vga::kTextRows - 1;
        scrollUp();
    }
}

void putCell(std::uint8_t c) {
    int col = vgaState.cursorColumn, row = vgaState.cursorRow;
    if (biosGraphics()) {
        const std::uint8_t* glyph = &kBiosFont8x8[c * 8];
        // Clear glyph bits are written too, as colour 0, so a character wholly replaces what the
        // cell showed.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                vgaState.graphics[(row * 8 + y) * vga::kWidth + col * 8 + x] =
                    (glyph[y] & (0x80 >> x)) ? consoleState.textAttribute : 0;
        return;
    }
    // Two bytes a cell: row 2, column 5 is at (2 * 80 + 5) * 2 = 330.
    std::size_t at = (static_cast<std::size_t>(row) * vga::kTextColumns + col) * 2;
    vgaState.text[at] = c;
    vgaState.text[at + 1] = consoleState.textAttribute;
}

void writeByte(std::uint8_t c) {
    switch (c) {
        case 0x0D: vgaState.cursorColumn = 0; return;
        case 0x0A: newRow(); return;
        case 0x08:
            if (vgaState.cursorColumn > 0) --vgaState.cursorColumn;
            return;
        case 0x07: return;  // the bell
        default: break;
    }
    // The cursor may stand beyond the row when output has switched from 80 columns to 40; column
    // 60 would be drawn outside its row.
    if (vgaState.cursorColumn >= columns()) {
        vgaState.cursorColumn = 0;
        newRow();
    }
    putCell(c);
    // The wrap comes at once, so a line end after exactly 80 characters in text mode leaves an
    // empty row.
    if (++vgaState.cursorColumn >= columns()) {
        vgaState.cursorColumn = 0;
        newRow();
    }
}

}  // namespace

void resetConsole() { consoleState = ConsoleState{}; }

void setTextAttribute(std::uint8_t attribute) { consoleState.textAttribute = attribute; }
std::uint8_t textAttribute() { return consoleState.textAttribute; }
void setDirectVideo(bool on) { consoleState.directVideo = on; }

void write(std::string_view text) {
    for (char c : text) writeByte(static_cast<std::uint8_t>(c));
}

void write(long number) { write(std::to_string(number)); }

void lineEnd() { write("\r\n"); }

void writeLine(std::string_view text) {
    write(text);
    lineEnd();
}

void gotoXY(int column, int row) {
    if (column < 1 || column > columns() || row < 1 || row > vga::kTextRows) return;
    vgaState.cursorColumn = column - 1;
    vgaState.cursorRow = row - 1;
}

int whereX() { return vgaState.cursorColumn + 1; }
int whereY() { return vgaState.cursorRow + 1; }

void clearScreen() {
    if (biosGraphics()) {
        std::memset(vgaState.graphics.data(), consoleState.textAttribute, vga::kPictureBytes);
    } else {
        for (std::size_t i = 0; i < vgaState.text.size(); i += 2) {
            vgaState.text[i] = ' ';
            vgaState.text[i + 1] = consoleState.textAttribute;
        }
    }
    vgaState.cursorColumn = vgaState.cursorRow = 0;
}

namespace {

// The host is told while a line is read, on every way out of it.
struct LineInput {
    explicit LineInput(std::size_t maxLength) {
        if (Host* h = attachedHost()) h->lineInputBegins(maxLength);
    }
    ~LineInput() {
        if (Host* h = attachedHost()) h->lineInputEnds();
    }
    // A copy would report the end of the input twice.
    LineInput(const LineInput&) = delete;
    LineInput& operator=(const LineInput&) = delete;
};

}  // namespace

std::string readLine(std::size_t maxLength) {
    LineInput reading(maxLength);
    std::string line;
    for (;;) {
        keyboard::BufferedKey key = keyboard::readKey();
        if (key.character == 0x0D) {
            lineEnd();
            return line;
        }
        if (key.character == 0x08) {
            if (!line.empty()) {
                line.pop_back();
                // BS only moves the cursor, so a blank has to overwrite the character before the
                // second step back.
                write("\b \b");
            }
        } else if (key.character >= 0x20 && line.size() < maxLength) {
            line.push_back(static_cast<char>(key.character));
            writeByte(key.character);
        }
    }
}

}  // namespace platform::console

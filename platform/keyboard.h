// The keyboard as the program sees it: the keyboard controller's last byte
// (port 60h, set-1 scan codes), the BIOS type-ahead buffer with typematic
// repeat, and the BIOS shift-flag byte at 0040:0017.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace platform::keyboard {

// Set-1 make codes of the keys the hosts deliver.
namespace scan {
inline constexpr std::uint8_t Esc = 0x01, Backspace = 0x0E, Enter = 0x1C, Ctrl = 0x1D, LShift = 0x2A, RShift = 0x36,
                              Alt = 0x38, Space = 0x39, CapsLock = 0x3A, NumLock = 0x45, ScrollLock = 0x46, Up = 0x48,
                              Left = 0x4B, Right = 0x4D, Down = 0x50, Insert = 0x52;
}

// Bits of the shift-flag byte.
namespace shift {
inline constexpr std::uint8_t RightShift = 0x01, LeftShift = 0x02, Ctrl = 0x04, Alt = 0x08, ScrollLock = 0x10,
                              NumLock = 0x20, CapsLock = 0x40, Insert = 0x80;
}

// One physical key: its make code, whether the controller sends E0h first
// (the grey keys), and its character in code page 865 (0 for keys without
// one; letters in lower case). The BIOS buffers its own keystroke for the
// make code under Shift, Caps Lock, Num Lock, Ctrl and Alt; only a literal
// key's character goes in as it is.
struct Key {
    std::uint8_t scanCode = 0;
    bool extended = false;
    std::uint8_t character = 0;
    // The host has already applied the keyboard layout: the character goes
    // into the buffer as it is (typed text).
    bool literal = false;
    // The host delivers the key's character separately (typed text): the
    // make code reaches port 60h and the flags, the buffer gets nothing now.
    bool textFollows = false;
};

struct BufferedKey {
    std::uint8_t character, scanCode;
};

inline constexpr int kBufferSlots = 16;  // a ring of 16 words holds 15 keys
inline constexpr ProgramTime kRepeatDelay = milliseconds(500);
inline constexpr ProgramTime kRepeatInterval = kTimePerSecond * 10 / 109;  // 10.9 a second
// Level play reads the port and the flags once a frame (a retrace, 14 ms);
// its longest frame is well inside this, its shortest pause well outside.
inline constexpr ProgramTime kLookWindow = milliseconds(100);

struct KeyboardState {
    BufferedKey buffer[kBufferSlots] = {};
    int head = 0, tail = 0;
    std::uint8_t port60 = 0;
    std::uint8_t shiftFlags = 0;
    // A tap faster than a read loop looks (a press and its release between
    // two of its reads) is not lost: the make code stays in port 60h until
    // the loop reads it, then the break code follows; a shift key's bit
    // shows in the flags until they have been read once. Only a loop that
    // is looking keeps a tap: one whose last read is at most kLookWindow
    // old. A read or a flush after a longer gap drops what was kept, so a
    // key let go before a screen starts reading never acts there.
    std::uint8_t breakWaiting = 0;  // 0: none
    bool makeRead = true;  // port 60h has been read since the last press (a repeat is none)
    std::uint8_t flagsUnread = 0;  // bits set by a press the program has not read yet
    std::uint8_t flagsLingering = 0;  // bits let go before they were read
    ProgramTime lastLook = kNever;  // the last read of port 60h or the flags
    bool held[2][128] = {};  // [extended][make code]
    Key repeating{};
    ProgramTime nextRepeat = kNever;
    std::uint64_t reads = 0;  // the program's looks at the keyboard, for latency measurements
};

extern KeyboardState keyboardState;

void resetKeyboard();

// --- the operations the program uses ---
bool keyAvailable();  // int 16h function 01h
BufferedKey readKey();  // int 16h function 00h: waits for a key
void flushKeyboard();  // int 21h AX = 0C06h
std::uint8_t readScanPort();  // in al, 60h
std::uint8_t readShiftFlags();  // byte at 0040:0017

// --- for hosts ---
void keyPressed(const Key& key, ProgramTime now);
void keyReleased(const Key& key);
// A key delivered straight into the buffer, as the BIOS does for a character
// typed with a scan code it would not otherwise give (Alt + numeric pad).
void typeCharacter(std::uint8_t character, std::uint8_t scanCode);
// Typematic repeat of the last key pressed while it is held.
ProgramTime nextRepeat();
void repeatFired();

}  // namespace platform::keyboard

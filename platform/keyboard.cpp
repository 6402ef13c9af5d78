#include "platform/keyboard.h"

#include <array>

namespace platform::keyboard {

KeyboardState keyboardState;

namespace {

KeyboardState& kb = keyboardState;

void putInBuffer(std::uint8_t character, std::uint8_t scanCode) {
    int next = (kb.tail + 1) % kBufferSlots;
    if (next == kb.head) return;  // full: the BIOS beeps and drops the key
    kb.buffer[kb.tail] = {character, scanCode};
    kb.tail = next;
}

// The BIOS's keystroke words (scan code << 8 | character) by make code, as
// int 16h function 00h gives them: without a shift key, with Shift, with
// Ctrl, with Alt. 0 is no key: the BIOS has none for that combination, or
// only the enhanced function 10h has one and function 00h throws it away.
struct Keystrokes {
    std::uint16_t normal, shift, ctrl, alt;
};

constexpr Keystrokes letter(std::uint8_t scanCode, char c) {
    auto s = static_cast<std::uint16_t>(scanCode << 8);
    return {static_cast<std::uint16_t>(s | c), static_cast<std::uint16_t>(s | (c - 32)),
            static_cast<std::uint16_t>(s | (c - 'a' + 1)), s};
}

constexpr Keystrokes functionKey(int n) {
    return {static_cast<std::uint16_t>((0x3B + n) << 8), static_cast<std::uint16_t>((0x54 + n) << 8),
            static_cast<std::uint16_t>((0x5E + n) << 8), static_cast<std::uint16_t>((0x68 + n) << 8)};
}

constexpr std::array<Keystrokes, 0x57> kKeystrokes = [] {
    std::array<Keystrokes, 0x57> t{};
    t[0x01] = {0x011B, 0x011B, 0x011B, 0};  // Esc
    t[0x02] = {0x0231, 0x0221, 0, 0x7800};
    t[0x03] = {0x0332, 0x0340, 0x0300, 0x7900};
    t[0x04] = {0x0433, 0x0423, 0, 0x7A00};
    t[0x05] = {0x0534, 0x0524, 0, 0x7B00};
    t[0x06] = {0x0635, 0x0625, 0, 0x7C00};
    t[0x07] = {0x0736, 0x075E, 0x071E, 0x7D00};
    t[0x08] = {0x0837, 0x0826, 0, 0x7E00};
    t[0x09] = {0x0938, 0x092A, 0, 0x7F00};
    t[0x0A] = {0x0A39, 0x0A28, 0, 0x8000};
    t[0x0B] = {0x0B30, 0x0B29, 0, 0x8100};
    t[0x0C] = {0x0C2D, 0x0C5F, 0x0C1F, 0x8200};  // - _
    t[0x0D] = {0x0D3D, 0x0D2B, 0, 0x8300};  // = +
    t[0x0E] = {0x0E08, 0x0E08, 0x0E7F, 0};  // Backspace
    t[0x0F] = {0x0F09, 0x0F00, 0, 0};  // Tab
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const std::uint8_t firsts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            t[firsts[r] + i] = letter(static_cast<std::uint8_t>(firsts[r] + i), rows[r][i]);
    t[0x1A] = {0x1A5B, 0x1A7B, 0x1A1B, 0};  // [ {
    t[0x1B] = {0x1B5D, 0x1B7D, 0x1B1D, 0};  // ] }
    t[0x1C] = {0x1C0D, 0x1C0D, 0x1C0A, 0};  // Enter
    t[0x27] = {0x273B, 0x273A, 0, 0};  // ; :
    t[0x28] = {0x2827, 0x2822, 0, 0};  // ' "
    t[0x29] = {0x2960, 0x297E, 0, 0};  // ` ~
    t[0x2B] = {0x2B5C, 0x2B7C, 0x2B1C, 0};  // \ |
    t[0x33] = {0x332C, 0x333C, 0, 0};  // , <
    t[0x34] = {0x342E, 0x343E, 0, 0};  // . >
    t[0x35] = {0x352F, 0x353F, 0, 0};  // / ?
    t[0x37] = {0x372A, 0x372A, 0, 0};  // keypad *
    t[0x39] = {0x3920, 0x3920, 0x3920, 0x3920};
    for (int n = 0; n < 10; ++n) t[0x3B + n] = functionKey(n);
    // The numeric pad: Shift (or Num Lock) gives the digits.
    t[0x47] = {0x4700, 0x4737, 0x7700, 0};  // Home 7
    t[0x48] = {0x4800, 0x4838, 0, 0};  // Up 8
    t[0x49] = {0x4900, 0x4939, 0x8400, 0};  // PgUp 9
    t[0x4A] = {0x4A2D, 0x4A2D, 0, 0};  // -
    t[0x4B] = {0x4B00, 0x4B34, 0x7300, 0};  // Left 4
    t[0x4C] = {0, 0x4C35, 0, 0};  // 5
    t[0x4D] = {0x4D00, 0x4D36, 0x7400, 0};  // Right 6
    t[0x4E] = {0x4E2B, 0x4E2B, 0, 0};  // +
    t[0x4F] = {0x4F00, 0x4F31, 0x7500, 0};  // End 1
    t[0x50] = {0x5000, 0x5032, 0, 0};  // Down 2
    t[0x51] = {0x5100, 0x5133, 0x7600, 0};  // PgDn 3
    t[0x52] = {0x5200, 0x5230, 0, 0};  // Ins 0
    t[0x53] = {0x5300, 0x532E, 0, 0};  // Del .
    t[0x56] = {0x565C, 0x567C, 0, 0};  // the 102nd key
    return t;
}();

bool isLetterKey(std::uint8_t scanCode) {
    return (scanCode >= 0x10 && scanCode <= 0x19) || (scanCode >= 0x1E && scanCode <= 0x26) ||
           (scanCode >= 0x2C && scanCode <= 0x32);
}

bool isPadKey(std::uint8_t scanCode) {
    return scanCode >= 0x47 && scanCode <= 0x53 && scanCode != 0x4A && scanCode != 0x4E;  // not - or +
}

// The keystroke the BIOS buffers for a make code under the shift flags, 0
// for none. Alt goes before Ctrl, Ctrl before Shift, as in the BIOS.
std::uint16_t keystroke(const Key& key, std::uint8_t flags) {
    std::uint8_t code = key.scanCode;
    if (code >= kKeystrokes.size()) return 0;
    Keystrokes k = kKeystrokes[code];
    bool alt = flags & shift::Alt, ctrl = flags & shift::Ctrl;
    bool shifted = (flags & (shift::LeftShift | shift::RightShift)) != 0;
    if (key.extended) {
        // The grey keys: the cursor block is never the pad's digits, and
        // with Alt (and Ctrl on Up, Down, Ins, Del) has only enhanced codes.
        if (isPadKey(code)) return alt ? 0 : ctrl ? k.ctrl : k.normal;
        if (code == scan::Enter) return alt ? 0 : ctrl ? k.ctrl : k.normal;
        if (code == 0x35) return alt || ctrl ? 0 : k.normal;  // keypad /
        return 0;
    }
    if (alt) return k.alt;
    if (ctrl) return k.ctrl;
    if (isLetterKey(code) && (flags & shift::CapsLock)) shifted = !shifted;
    if (isPadKey(code) && (flags & shift::NumLock)) shifted = !shifted;
    return shifted ? k.shift : k.normal;
}

// The BIOS's translation of one make code into a buffered key.
void biosTranslate(const Key& key) {
    if (key.textFollows) return;
    if (key.literal) {
        putInBuffer(key.character, key.scanCode);
        return;
    }
    if (std::uint16_t word = keystroke(key, kb.shiftFlags))
        putInBuffer(static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8));
}

std::uint8_t heldBit(const Key& key) {
    switch (key.scanCode) {
        case scan::RShift: return key.extended ? 0 : shift::RightShift;
        case scan::LShift: return key.extended ? 0 : shift::LeftShift;
        case scan::Ctrl: return shift::Ctrl;
        case scan::Alt: return shift::Alt;
        default: return 0;
    }
}

std::uint8_t toggleBit(const Key& key) {
    switch (key.scanCode) {
        case scan::ScrollLock: return key.extended ? 0 : shift::ScrollLock;
        case scan::NumLock: return key.extended ? 0 : shift::NumLock;
        case scan::CapsLock: return shift::CapsLock;
        case scan::Insert: return shift::Insert;
        default: return 0;
    }
}

bool heldEither(std::uint8_t makeCode) { return kb.held[0][makeCode] || kb.held[1][makeCode]; }

// One make code arriving at the controller (a first press or a repeat).
// Only a first press is kept for a read loop: a repeat comes from a key
// the loop has already seen held, so its release shows at the next read.
void makeCode(const Key& key, bool repeat) {
    kb.port60 = key.scanCode;  // after E0h for a grey key: the last byte is the key's own
    kb.breakWaiting = 0;
    if (!repeat) kb.makeRead = false;
    if (std::uint8_t bit = heldBit(key)) {
        if (!repeat) {
            // A new shift key: bits kept for keys already let go are dropped,
            // so that the flags only ever show together keys that were down
            // together (Alt tapped, then right Shift, is not Alt + Shift).
            kb.flagsLingering = 0;
            kb.flagsUnread &= kb.shiftFlags;
            kb.flagsUnread |= bit;
        }
        kb.shiftFlags |= bit;
        return;
    }
    if (std::uint8_t bit = toggleBit(key)) {
        if (!repeat) kb.shiftFlags ^= bit;
        if (key.scanCode != scan::Insert) return;  // Insert is also a key in the buffer
    }
    biosTranslate(key);
}

// What was kept for a read loop is dropped when the loop has not looked
// for longer than kLookWindow: the port shows what the keyboard last sent,
// the flags the keys as they are.
void dropStaleTaps(ProgramTime now) {
    if (kb.lastLook != kNever && now - kb.lastLook <= kLookWindow) return;
    if (kb.breakWaiting) {
        kb.port60 = kb.breakWaiting;
        kb.breakWaiting = 0;
    }
    kb.makeRead = true;
    kb.flagsUnread = kb.flagsLingering = 0;
}

// A read by the program: what is kept is given once, and the loop is looking.
void look() {
    ProgramTime now = host().now();
    dropStaleTaps(now);
    kb.lastLook = now;
}

}  // namespace

void resetKeyboard() { kb = KeyboardState{}; }

bool keyAvailable() {
    idle();
    ++kb.reads;
    return kb.head != kb.tail;
}

BufferedKey readKey() {
    while (!keyAvailable()) {}
    BufferedKey k = kb.buffer[kb.head];
    kb.head = (kb.head + 1) % kBufferSlots;
    return k;
}

void flushKeyboard() {
    kb.head = kb.tail;
    // The direct console input of function 06h (DL = FFh) then finds nothing.
    // Inside a read loop a tap since its last read is still to be seen;
    // anywhere else nothing is kept past a flush.
    dropStaleTaps(host().now());
}

std::uint8_t readScanPort() {
    busTime();
    ++kb.reads;
    look();
    std::uint8_t value = kb.port60;
    kb.makeRead = true;
    if (kb.breakWaiting) {  // the tap's make code has been seen: now its break
        kb.port60 = kb.breakWaiting;
        kb.breakWaiting = 0;
    }
    return value;
}

std::uint8_t readShiftFlags() {
    look();
    std::uint8_t flags = kb.shiftFlags | kb.flagsLingering;
    kb.flagsUnread = kb.flagsLingering = 0;
    return flags;
}

void keyPressed(const Key& key, ProgramTime now) {
    if (key.scanCode == 0 || key.scanCode >= 0x80) {
        if (key.character) typeCharacter(key.character, key.scanCode);
        return;
    }
    bool again = kb.held[key.extended][key.scanCode];
    kb.held[key.extended][key.scanCode] = true;
    makeCode(key, again);
    kb.repeating = key;
    kb.nextRepeat = now + kRepeatDelay;
}

void keyReleased(const Key& key) {
    if (key.scanCode == 0 || key.scanCode >= 0x80) return;
    if (!kb.held[key.extended][key.scanCode]) return;
    kb.held[key.extended][key.scanCode] = false;
    auto breakCode = static_cast<std::uint8_t>(key.scanCode | 0x80);
    if (!kb.makeRead && kb.port60 == key.scanCode) {
        kb.breakWaiting = breakCode;
    } else {
        kb.port60 = breakCode;
    }
    if (std::uint8_t bit = heldBit(key)) {
        // Either Ctrl or Alt keeps the flag while the other is still down.
        if (!((bit == shift::Ctrl || bit == shift::Alt) && heldEither(key.scanCode))) {
            kb.shiftFlags &= ~bit;
            kb.flagsLingering |= kb.flagsUnread & bit;
        }
    }
    if (kb.repeating.scanCode == key.scanCode && kb.repeating.extended == key.extended) {
        kb.nextRepeat = kNever;
    }
}

void typeCharacter(std::uint8_t character, std::uint8_t scanCode) {
    putInBuffer(character, scanCode);
    // The text a held key typed in the player's layout is what its repeats type.
    Key& r = kb.repeating;
    if (r.textFollows && r.scanCode == scanCode && kb.nextRepeat != kNever) {
        r.character = character;
        r.literal = true;
        r.textFollows = false;
    }
}

ProgramTime nextRepeat() { return kb.nextRepeat; }

void repeatFired() {
    kb.nextRepeat += kRepeatInterval;
    makeCode(kb.repeating, true);
}

}  // namespace platform::keyboard

#include "platform/keyboard.h"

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

bool isLetter(std::uint8_t c) { return c >= 'a' && c <= 'z'; }

// The BIOS's translation of one make code into a buffered key.
void biosTranslate(const Key& key) {
    if (key.textFollows) return;
    std::uint8_t flags = kb.shiftFlags;
    std::uint8_t c = key.character;
    if (c == 0 || key.literal) {
        putInBuffer(c, key.scanCode);
        return;
    }
    if (flags & shift::Alt) {
        putInBuffer(0, key.scanCode);
        return;
    }
    if (flags & shift::Ctrl) {
        if (isLetter(c)) putInBuffer(static_cast<std::uint8_t>(c - 'a' + 1), key.scanCode);
        else if (c == 0x0D) putInBuffer(0x0A, key.scanCode);
        else if (c == 0x08) putInBuffer(0x7F, key.scanCode);
        return;
    }
    bool shifted = (flags & (shift::LeftShift | shift::RightShift)) != 0;
    if (isLetter(c) && (shifted != ((flags & shift::CapsLock) != 0))) c = static_cast<std::uint8_t>(c - 32);
    putInBuffer(c, key.scanCode);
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
void makeCode(const Key& key, bool repeat) {
    kb.port60 = key.scanCode;  // after E0h for a grey key: the last byte is the key's own
    if (std::uint8_t bit = heldBit(key)) {
        kb.shiftFlags |= bit;
        return;
    }
    if (std::uint8_t bit = toggleBit(key)) {
        if (!repeat) kb.shiftFlags ^= bit;
        if (key.scanCode != scan::Insert) return;  // Insert is also a key in the buffer
    }
    biosTranslate(key);
}

}  // namespace

void resetKeyboard() { kb = KeyboardState{}; }

bool keyAvailable() {
    idle();
    ++kb.reads;
    return kb.head != kb.tail;
}

BufferedKey readKey() {
    while (!keyAvailable()) {
    }
    BufferedKey k = kb.buffer[kb.head];
    kb.head = (kb.head + 1) % kBufferSlots;
    return k;
}

void flushKeyboard() {
    kb.head = kb.tail;
    // The direct console input of function 06h (DL = FFh) then finds nothing.
}

std::uint8_t readScanPort() {
    busTime();
    ++kb.reads;
    return kb.port60;
}

std::uint8_t readShiftFlags() { return kb.shiftFlags; }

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
    kb.port60 = static_cast<std::uint8_t>(key.scanCode | 0x80);
    if (std::uint8_t bit = heldBit(key)) {
        // Either Ctrl or Alt keeps the flag while the other is still down.
        if (!((bit == shift::Ctrl || bit == shift::Alt) && heldEither(key.scanCode))) kb.shiftFlags &= ~bit;
    }
    if (kb.repeating.scanCode == key.scanCode && kb.repeating.extended == key.extended) {
        kb.nextRepeat = kNever;
    }
}

void typeCharacter(std::uint8_t character, std::uint8_t scanCode) { putInBuffer(character, scanCode); }

ProgramTime nextRepeat() { return kb.nextRepeat; }

void repeatFired() {
    kb.nextRepeat += kRepeatInterval;
    makeCode(kb.repeating, true);
}

}  // namespace platform::keyboard

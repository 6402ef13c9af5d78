/*
 * Plays key presses and releases into the PC keyboard model and checks what a program sees of them
 * in three places: the scan-code port, the shift flags and the buffer of typed keystrokes. Time
 * moves only as far as the tests push the host's clock or poll for keys, and that is what brings
 * on the repeats of a held key. Port and flags also depend on earlier reads, since a quick tap is
 * kept for a loop that is looking. The order of reads, waits and key events in a test is therefore
 * part of what it tests.
 */
#include "platform/keyboard.h"

#include <functional>
#include <string_view>

#include "hosts/session/script.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace kb = platform::keyboard;
using kb::Key;

// An unknown name fails the test but does not stop it, so the caller goes on with whatever `k`
// then holds.
Key key(const char* name) {
    Key k;
    EXPECT_TRUE(hosts::session::keyByName(name, k)) << name;
    return k;
}

class KeyboardTest : public MachineTest {
protected:
    // The press carries the program's time, from which the wait for the first repeat is counted. A
    // release needs no time.
    void press(const char* name) { kb::keyPressed(key(name), now()); }
    void release(const char* name) { kb::keyReleased(key(name)); }
    void tap(const char* name) {
        press(name);
        release(name);
    }
};

TEST_F(KeyboardTest, PortGivesMakeAndBreakCodesOfTheLastKey) {
    struct Case {
        const char* key;
        std::uint8_t make;
    } cases[] = {{"Esc", 0x01},   {"Left", 0x4B},  {"Right", 0x4D}, {"Up", 0x48},   {"Down", 0x50},
                 {"LCtrl", 0x1D}, {"RCtrl", 0x1D}, {"a", 0x1E},     {"Enter", 0x1C}};
    // Each key is let go before the next goes down, so the byte in the port belongs to the key
    // under test.
    for (const auto& c : cases) {
        press(c.key);
        EXPECT_EQ(kb::readScanPort(), c.make) << c.key;
        EXPECT_EQ(kb::readScanPort(), c.make) << c.key << " (the byte stays)";
        release(c.key);
        // A break code is the make code with the top bit set: Left gives 0x4B while held and 0x4B
        // | 0x80 = 0xCB once released.
        EXPECT_EQ(kb::readScanPort(), c.make | 0x80) << c.key;
    }
}

TEST_F(KeyboardTest, CtrlPressedWhileRightIsHeldTakesOverThePort) {
    press("Right");
    // 700 ms is past the 500 ms before a held key's first repeat, so Right has repeated by the
    // time Ctrl goes down.
    host().advanceTo(now() + platform::milliseconds(700));  // Right repeats
    EXPECT_EQ(kb::readScanPort(), 0x4D);
    press("LCtrl");
    EXPECT_EQ(kb::readScanPort(), 0x1D);
    host().advanceTo(now() + platform::milliseconds(700));  // now Ctrl repeats, not Right
    // Right is still held here. Had it gone on repeating beside Ctrl, its 0x4D could be back in
    // the port by now.
    EXPECT_EQ(kb::readScanPort(), 0x1D);
    EXPECT_EQ(kb::readShiftFlags() & 0x04, 0x04);
}

TEST_F(KeyboardTest, ShiftFlagsFollowHeldKeysAndToggles) {
    press("RShift");
    press("LShift");
    press("LCtrl");
    press("LAlt");
    // Held keys fill the low four bits: right Shift 0x01, left Shift 0x02, Ctrl 0x04 and Alt 0x08,
    // together 0x0F.
    EXPECT_EQ(kb::readShiftFlags(), 0x0F);
    release("RShift");
    release("LShift");
    release("LCtrl");
    release("LAlt");
    // The read above has already seen these keys held, so their releases show at once and no tap
    // is kept for this read.
    EXPECT_EQ(kb::readShiftFlags(), 0x00);
    tap("ScrollLock");
    tap("NumLock");
    tap("CapsLock");
    tap("Insert");
    // The toggles fill the high four bits, and a press and release leaves each one on: Scroll Lock
    // 0x10, Num Lock 0x20, Caps Lock 0x40, Insert 0x80.
    EXPECT_EQ(kb::readShiftFlags(), 0xF0);
    // The combinations level play looks for: Insert, Caps Lock, Alt / Num Lock, Alt, right Shift.
    tap("ScrollLock");
    tap("NumLock");
    press("LAlt");
    // The second taps turn Scroll Lock and Num Lock off again, which leaves Insert 0x80 and Caps
    // Lock 0x40. Alt adds 0x08, giving 0xC8.
    EXPECT_EQ(kb::readShiftFlags(), 0xC8);
    tap("Insert");
    tap("CapsLock");
    tap("NumLock");
    press("RShift");
    // Insert and Caps Lock are now off and Num Lock is on again: 0x20, with Alt 0x08 still held
    // from before and right Shift 0x01, makes 0x29.
    EXPECT_EQ(kb::readShiftFlags(), 0x29);
}

TEST_F(KeyboardTest, CtrlStaysHeldWhileEitherCtrlKeyIsDown) {
    press("LCtrl");
    press("RCtrl");
    release("LCtrl");
    // Both Ctrl keys share one flag bit. Clearing it on the release of either key would give 0x00
    // here while the right one is still down.
    EXPECT_EQ(kb::readShiftFlags(), 0x04);
    release("RCtrl");
    EXPECT_EQ(kb::readShiftFlags(), 0x00);
}

TEST_F(KeyboardTest, BiosReadGivesCharacterAndScanCode) {
    struct Case {
        const char* key;
        std::uint8_t character, scan;
    } cases[] = {{"Enter", 0x0D, 0x1C}, {"Esc", 0x1B, 0x01}, {"Up", 0x00, 0x48},   {"Down", 0x00, 0x50},
                 {"q", 'q', 0x10},      {"7", '7', 0x08},    {"Space", ' ', 0x39}, {"Backspace", 0x08, 0x0E}};
    // All eight keys are typed before the first read, so the loop below also checks that the
    // buffer hands them out in the order they came.
    for (const auto& c : cases) tap(c.key);
    for (const auto& c : cases) {
        // The assertion ends the test here, so readKey is not called on an empty buffer.
        ASSERT_TRUE(kb::keyAvailable()) << c.key;
        kb::BufferedKey k = kb::readKey();
        EXPECT_EQ(k.character, c.character) << c.key;
        EXPECT_EQ(k.scanCode, c.scan) << c.key;
    }
    EXPECT_FALSE(kb::keyAvailable());
}

TEST_F(KeyboardTest, ShiftCapsCtrlAndAltChangeTheCharacter) {
    tap("a");
    press("LShift");
    tap("a");
    release("LShift");
    tap("CapsLock");
    tap("a");
    press("LShift");
    tap("a");  // Shift with Caps Lock gives lower case again
    release("LShift");
    tap("CapsLock");
    press("LCtrl");
    tap("c");
    release("LCtrl");
    press("LAlt");
    tap("x");
    release("LAlt");
    const std::uint8_t expected[] = {'a', 'A', 'A', 'a', 0x03, 0x00};
    // The six taps have waited in the buffer until now, with Shift, Caps Lock, Ctrl and Alt long
    // since let go. Their characters must therefore have been fixed at the press. Ctrl with c
    // gives 0x63 & 0x1F = 0x03, and Alt with x gives no character, so 0x00.
    for (std::uint8_t c : expected) EXPECT_EQ(kb::readKey().character, c);
}

// The BIOS's keystroke words (scan code << 8 | character) for int 16h
// function 00h, from the IBM PC/AT tables: no shift key, Shift, Ctrl, Alt;
// 0 where the BIOS buffers nothing (or only function 10h has a code).
struct Keystrokes {
    // Labels failures and finds rows in the Caps Lock and Num Lock test. It is not looked up as a
    // script key, so names such as "pad 7" need not be known to keyByName.
    const char* name;
    std::uint8_t make;
    // Tells apart two keys with the same make code: Home and "pad 7" are both 0x47, but Shift
    // turns only the pad's key into a digit, 0x4737.
    bool grey;
    std::uint8_t character;  // as a host hands it over
    // The high byte is not necessarily the key's make code: F1 has make code 0x3B, but gives
    // 0x5400 with Shift and 0x6800 with Alt.
    std::uint16_t normal, shift, ctrl, alt;
};

constexpr Keystrokes kBiosTable[] = {
    {"Esc", 0x01, false, 0x1B, 0x011B, 0x011B, 0x011B, 0},
    {"1", 0x02, false, '1', 0x0231, 0x0221, 0, 0x7800},
    {"2", 0x03, false, '2', 0x0332, 0x0340, 0x0300, 0x7900},
    {"3", 0x04, false, '3', 0x0433, 0x0423, 0, 0x7A00},
    {"4", 0x05, false, '4', 0x0534, 0x0524, 0, 0x7B00},
    {"5", 0x06, false, '5', 0x0635, 0x0625, 0, 0x7C00},
    {"6", 0x07, false, '6', 0x0736, 0x075E, 0x071E, 0x7D00},
    {"7", 0x08, false, '7', 0x0837, 0x0826, 0, 0x7E00},
    {"8", 0x09, false, '8', 0x0938, 0x092A, 0, 0x7F00},
    {"9", 0x0A, false, '9', 0x0A39, 0x0A28, 0, 0x8000},
    {"0", 0x0B, false, '0', 0x0B30, 0x0B29, 0, 0x8100},
    {"-", 0x0C, false, '-', 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
    {"=", 0x0D, false, '=', 0x0D3D, 0x0D2B, 0, 0x8300},
    {"Backspace", 0x0E, false, 0x08, 0x0E08, 0x0E08, 0x0E7F, 0},
    {"Tab", 0x0F, false, 0x09, 0x0F09, 0x0F00, 0, 0},
    {"q", 0x10, false, 'q', 0x1071, 0x1051, 0x1011, 0x1000},
    {"w", 0x11, false, 'w', 0x1177, 0x1157, 0x1117, 0x1100},
    {"e", 0x12, false, 'e', 0x1265, 0x1245, 0x1205, 0x1200},
    {"r", 0x13, false, 'r', 0x1372, 0x1352, 0x1312, 0x1300},
    {"t", 0x14, false, 't', 0x1474, 0x1454, 0x1414, 0x1400},
    {"y", 0x15, false, 'y', 0x1579, 0x1559, 0x1519, 0x1500},
    {"u", 0x16, false, 'u', 0x1675, 0x1655, 0x1615, 0x1600},
    {"i", 0x17, false, 'i', 0x1769, 0x1749, 0x1709, 0x1700},
    {"o", 0x18, false, 'o', 0x186F, 0x184F, 0x180F, 0x1800},
    {"p", 0x19, false, 'p', 0x1970, 0x1950, 0x1910, 0x1900},
    {"[", 0x1A, false, '[', 0x1A5B, 0x1A7B, 0x1A1B, 0},
    {"]", 0x1B, false, ']', 0x1B5D, 0x1B7D, 0x1B1D, 0},
    {"Enter", 0x1C, false, 0x0D, 0x1C0D, 0x1C0D, 0x1C0A, 0},
    {"a", 0x1E, false, 'a', 0x1E61, 0x1E41, 0x1E01, 0x1E00},
    {"s", 0x1F, false, 's', 0x1F73, 0x1F53, 0x1F13, 0x1F00},
    {"d", 0x20, false, 'd', 0x2064, 0x2044, 0x2004, 0x2000},
    {"f", 0x21, false, 'f', 0x2166, 0x2146, 0x2106, 0x2100},
    {"g", 0x22, false, 'g', 0x2267, 0x2247, 0x2207, 0x2200},
    {"h", 0x23, false, 'h', 0x2368, 0x2348, 0x2308, 0x2300},
    {"j", 0x24, false, 'j', 0x246A, 0x244A, 0x240A, 0x2400},
    {"k", 0x25, false, 'k', 0x256B, 0x254B, 0x250B, 0x2500},
    {"l", 0x26, false, 'l', 0x266C, 0x264C, 0x260C, 0x2600},
    {";", 0x27, false, ';', 0x273B, 0x273A, 0, 0},
    {"'", 0x28, false, '\'', 0x2827, 0x2822, 0, 0},
    {"`", 0x29, false, '`', 0x2960, 0x297E, 0, 0},
    {"\\", 0x2B, false, '\\', 0x2B5C, 0x2B7C, 0x2B1C, 0},
    {"z", 0x2C, false, 'z', 0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},
    {"x", 0x2D, false, 'x', 0x2D78, 0x2D58, 0x2D18, 0x2D00},
    {"c", 0x2E, false, 'c', 0x2E63, 0x2E43, 0x2E03, 0x2E00},
    {"v", 0x2F, false, 'v', 0x2F76, 0x2F56, 0x2F16, 0x2F00},
    {"b", 0x30, false, 'b', 0x3062, 0x3042, 0x3002, 0x3000},
    {"n", 0x31, false, 'n', 0x316E, 0x314E, 0x310E, 0x3100},
    {"m", 0x32, false, 'm', 0x326D, 0x324D, 0x320D, 0x3200},
    {",", 0x33, false, ',', 0x332C, 0x333C, 0, 0},
    {".", 0x34, false, '.', 0x342E, 0x343E, 0, 0},
    {"/", 0x35, false, '/', 0x352F, 0x353F, 0, 0},
    {"Space", 0x39, false, ' ', 0x3920, 0x3920, 0x3920, 0x3920},
    {"F1", 0x3B, false, 0, 0x3B00, 0x5400, 0x5E00, 0x6800},
    {"F2", 0x3C, false, 0, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {"F3", 0x3D, false, 0, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {"F4", 0x3E, false, 0, 0x3E00, 0x5700, 0x6100, 0x6B00},
    {"F5", 0x3F, false, 0, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {"F6", 0x40, false, 0, 0x4000, 0x5900, 0x6300, 0x6D00},
    {"F7", 0x41, false, 0, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {"F8", 0x42, false, 0, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {"F9", 0x43, false, 0, 0x4300, 0x5C00, 0x6600, 0x7000},
    {"F10", 0x44, false, 0, 0x4400, 0x5D00, 0x6700, 0x7100},
    // The grey keys: Shift leaves them as they are; Alt, and Ctrl on Up,
    // Down, Insert and Delete, have only enhanced codes.
    {"Home", 0x47, true, 0, 0x4700, 0x4700, 0x7700, 0},
    {"Up", 0x48, true, 0, 0x4800, 0x4800, 0, 0},
    {"PgUp", 0x49, true, 0, 0x4900, 0x4900, 0x8400, 0},
    {"Left", 0x4B, true, 0, 0x4B00, 0x4B00, 0x7300, 0},
    {"Right", 0x4D, true, 0, 0x4D00, 0x4D00, 0x7400, 0},
    {"End", 0x4F, true, 0, 0x4F00, 0x4F00, 0x7500, 0},
    {"Down", 0x50, true, 0, 0x5000, 0x5000, 0, 0},
    {"PgDn", 0x51, true, 0, 0x5100, 0x5100, 0x7600, 0},
    {"Insert", 0x52, true, 0, 0x5200, 0x5200, 0, 0},
    {"Delete", 0x53, true, 0, 0x5300, 0x5300, 0, 0},
    {"pad Enter", 0x1C, true, 0x0D, 0x1C0D, 0x1C0D, 0x1C0A, 0},
    // The numeric pad as the 84-key keyboard has it.
    {"pad 7", 0x47, false, 0, 0x4700, 0x4737, 0x7700, 0},
    {"pad 8", 0x48, false, 0, 0x4800, 0x4838, 0, 0},
    {"pad 5", 0x4C, false, 0, 0, 0x4C35, 0, 0},
    {"pad 6", 0x4D, false, 0, 0x4D00, 0x4D36, 0x7400, 0},
    {"pad -", 0x4A, false, 0, 0x4A2D, 0x4A2D, 0, 0},
    {"pad .", 0x53, false, 0, 0x5300, 0x532E, 0, 0},
};

// What one tap of `k` puts in the buffer while the keys `held` are down.
std::uint16_t keystrokeOf(const Keystrokes& k, std::initializer_list<const char*> held) {
    // There is no fixture here to ask for the time, so 0 is passed. The keys are all up again
    // before keyAvailable lets time pass, so none of them is left to repeat.
    for (const char* h : held) kb::keyPressed(key(h), 0);
    // Built from the row itself, not by name, so the make code, the grey mark and the host's
    // character are exactly those the expected words were written for.
    Key tapped{k.make, k.grey, k.character};
    kb::keyPressed(tapped, 0);
    kb::keyReleased(tapped);
    for (const char* h : held) kb::keyReleased(key(h));
    // An empty buffer comes back as 0, the same value the table uses for combinations that buffer
    // nothing, so both cases compare directly.
    if (!kb::keyAvailable()) return 0;
    kb::BufferedKey b = kb::readKey();
    // A second keystroke left behind would be read as the answer of the next call and make the
    // wrong row fail.
    EXPECT_FALSE(kb::keyAvailable()) << k.name << ": one key a tap";
    // Packs the two bytes as the table has them: scan code 0x1E and character 0x61 give 0x1E61.
    return static_cast<std::uint16_t>(b.scanCode << 8 | b.character);
}

TEST_F(KeyboardTest, EveryKeyUnderShiftCtrlAndAltGivesTheBiosKeystroke) {
    for (const Keystrokes& k : kBiosTable) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(keystrokeOf(k, {}), k.normal);
        EXPECT_EQ(keystrokeOf(k, {"LShift"}), k.shift);
        // The table has one column for each kind of shift key, so the left and the right key must
        // both give the same word.
        EXPECT_EQ(keystrokeOf(k, {"RShift"}), k.shift);
        EXPECT_EQ(keystrokeOf(k, {"LCtrl"}), k.ctrl);
        EXPECT_EQ(keystrokeOf(k, {"RCtrl"}), k.ctrl);
        EXPECT_EQ(keystrokeOf(k, {"LAlt"}), k.alt);
        EXPECT_EQ(keystrokeOf(k, {"RAlt"}), k.alt);
        // Alt goes before Ctrl, Ctrl before Shift.
        EXPECT_EQ(keystrokeOf(k, {"LCtrl", "LAlt"}), k.alt);
        EXPECT_EQ(keystrokeOf(k, {"LShift", "RCtrl"}), k.ctrl);
        kb::readShiftFlags();  // the shift keys' taps, not looked at yet, show once
        // The mask leaves out the toggles in the high bits. A shift key stuck here would change
        // the words of all rows that follow.
        EXPECT_EQ(kb::readShiftFlags() & 0x0F, 0) << "a shift key stayed down";
    }
}

// A tap faster than the program looks (press and release between two reads
// of the port or the flags) is seen once, then let go; the BIOS's own
// translation of later keys goes by the keys as they really were.
TEST_F(KeyboardTest, ATapFasterThanTheProgramLooksIsNotLost) {
    kb::readScanPort();  // a read loop is looking
    tap("Esc");
    EXPECT_EQ(kb::readScanPort(), 0x01) << "the make code, though the key is already up";
    EXPECT_EQ(kb::readScanPort(), 0x81);
    press("Esc");
    EXPECT_EQ(kb::readScanPort(), 0x01);
    release("Esc");
    EXPECT_EQ(kb::readScanPort(), 0x81) << "a release after the press was seen comes at once";
    tap("LCtrl");
    EXPECT_EQ(kb::readShiftFlags() & kb::shift::Ctrl, kb::shift::Ctrl);
    // The first read showed the tap although Ctrl was already up. That used it up, so the second
    // read gives the key's real state.
    EXPECT_EQ(kb::readShiftFlags() & kb::shift::Ctrl, 0);
    press("LCtrl");
    kb::readShiftFlags();
    release("LCtrl");
    EXPECT_EQ(kb::readShiftFlags() & kb::shift::Ctrl, 0);
    // Shift let go before the letter: the letter is small, whatever the program saw.
    kb::flushKeyboard();
    tap("LShift");
    tap("a");
    // The flush above is needed because the Esc presses earlier in this test were buffered as
    // well; without it this read would return 0x1B.
    EXPECT_EQ(kb::readKey().character, 'a');
    // A second key after the tap: the last byte in the port is the last key's.
    tap("Esc");
    press("Left");
    // Esc's make code was kept for this read, but the newer press replaces it: the port gives
    // Left's 0x4B, not 0x01.
    EXPECT_EQ(kb::readScanPort(), 0x4B);
}

// What is kept for a read loop: only a tap between two of its reads, only
// bits of keys that were down together, and nothing past a gap in its reads.
// A held key's repeats keep nothing: the loop has seen the key held.
TEST_F(KeyboardTest, ATapIsKeptOnlyForALoopThatIsLooking) {
    auto after = [&](int ms) { host().advanceTo(now() + platform::milliseconds(ms)); };
    // `name` held while a loop reads every 14 ms, past its first repeat,
    // until a repeat comes after the loop's last read.
    auto heldThroughARepeat = [&](const char* name) {
        press(name);
        // Forty rounds of 14 ms come to 560 ms, which is past the first repeat at 500 ms. Each
        // round reads both places, so the loop counts as looking at the port and at the flags.
        for (int i = 0; i < 40; ++i) kb::readScanPort(), kb::readShiftFlags(), after(14);
        // The loop that follows stops when another 14 ms would reach the repeat, so the last read
        // falls just before it.
        platform::ProgramTime repeat = kb::nextRepeat();
        while (now() + platform::milliseconds(14) < repeat) kb::readScanPort(), kb::readShiftFlags(), after(14);
        kb::readScanPort(), kb::readShiftFlags();
        host().advanceTo(repeat + platform::milliseconds(1));
        // A next repeat exactly one interval later shows that one repeat has come since the last
        // read, which is the situation the cases need.
        EXPECT_EQ(kb::nextRepeat(), repeat + kb::kRepeatInterval) << "the repeat came";
    };
    struct Case {
        const char* what;
        std::function<void()> before;  // reads, waits and keys before the look
        // The port value is the whole byte, so a released key shows with 0x80 added, as in 0x1D |
        // 0x80 = 0x9D for Ctrl. The flags are compared in their low four bits only.
        std::uint8_t port, flags;  // what the look then sees
    } cases[] = {
        {"a tap one frame after a read", [&] { kb::readScanPort(), after(14), tap("Esc"); }, 0x01, 0},
        {"a tap after the loop stopped reading", [&] { kb::readScanPort(), after(500), tap("Esc"); }, 0x81, 0},
        {"a tap before anything read", [&] { tap("Esc"); }, 0x81, 0},
        {"a tap kept, then a pause", [&] { kb::readScanPort(), after(14), tap("Esc"), after(500); }, 0x81, 0},
        {"a tap kept, then a flush after a pause",
         [&] { kb::readScanPort(), after(14), tap("Esc"), after(500), kb::flushKeyboard(); }, 0x81, 0},
        {"a tap kept through the loop's own flush",
         [&] { kb::readScanPort(), kb::flushKeyboard(), after(14), tap("Esc"), kb::flushKeyboard(); }, 0x01, 0},
        {"Ctrl tapped after the loop stopped reading", [&] { kb::readShiftFlags(), after(500), tap("LCtrl"); }, 0x9D,
         0},
        {"Alt tapped, then right Shift", [&] { kb::readShiftFlags(), tap("LAlt"), tap("RShift"); }, 0x36,
         kb::shift::RightShift},
        {"Alt and right Shift down together, then let go",
         [&] { kb::readShiftFlags(), press("LAlt"), press("RShift"), release("LAlt"), release("RShift"); }, 0xB6,
         kb::shift::Alt | kb::shift::RightShift},
        {"right Shift tapped while Alt is held", [&] { press("LAlt"), kb::readShiftFlags(), tap("RShift"); }, 0x36,
         kb::shift::Alt | kb::shift::RightShift},
        {"Right held, repeated, released", [&] { heldThroughARepeat("Right"), release("Right"); }, 0xCD, 0},
        {"Ctrl held, repeated, released", [&] { heldThroughARepeat("LCtrl"), release("LCtrl"); }, 0x9D, 0},
        {"Ctrl held, repeated, still held", [&] { heldThroughARepeat("LCtrl"); }, 0x1D, kb::shift::Ctrl},
        {"Right held, repeated, then Ctrl tapped", [&] { heldThroughARepeat("Right"), tap("LCtrl"); }, 0x1D,
         kb::shift::Ctrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pause is longer than the 500 ms gap that the cases count as a loop having stopped,
        // and the reset clears the keys, so no case inherits reads or taps from the one before.
        after(1000);
        kb::resetKeyboard();
        c.before();
        // This look is itself a read and uses up a kept tap, so each place is read just once in a
        // case.
        EXPECT_EQ(kb::readScanPort(), c.port);
        EXPECT_EQ(kb::readShiftFlags() & 0x0F, c.flags);
        // Some cases end with Alt, Ctrl or Right still down. The list covers them all, and for the
        // other cases these are releases of keys already up.
        for (const char* k : {"LAlt", "RShift", "LCtrl", "Right"}) release(k);
    }
}

// A held key that typed text in the player's layout types it again at the
// PC's rate; the host never passes on its own repeats.
TEST_F(KeyboardTest, AHeldKeyRepeatsTheTextItTyped) {
    Key a = key("a");
    // With this set the press buffers no character of its own. The text comes separately through
    // typeCharacter, so an 'a' beside the 0x86 would fail the checks below.
    a.textFollows = true;
    kb::keyPressed(a, now());
    // Passing the held key's scan code ties the text to that key, and the repeats carry the same
    // pair.
    kb::typeCharacter(0x86, a.scanCode);  // å
    host().advanceTo(now() + platform::milliseconds(1000));
    kb::keyReleased(a);
    // Another second after the release would bring about eleven more keystrokes if the repeat did
    // not stop with the key.
    host().advanceTo(now() + platform::milliseconds(1000));
    int count = 0;
    while (kb::keyAvailable()) {
        kb::BufferedKey k = kb::readKey();
        EXPECT_EQ(k.character, 0x86);
        EXPECT_EQ(k.scanCode, a.scanCode);
        ++count;
    }
    // Repeats fall at 500 ms and then about every 92 ms, at roughly 592, 683, 775, 867 and 959.
    // The next, near 1050, is past the second the key was held.
    EXPECT_EQ(count, 1 + 6) << "the press, then repeats from 500 ms at 10.9 a second";
}

TEST_F(KeyboardTest, CapsLockTurnsLettersAndNumLockThePadOnly) {
    auto row = [](const char* name) {
        // The names are compared as text, because == on two char pointers would compare addresses.
        for (const Keystrokes& k : kBiosTable)
            if (std::string_view(k.name) == name) return k;
        ADD_FAILURE() << name;
        return Keystrokes{};
    };
    tap("CapsLock");
    // For letters Caps Lock swaps the plain and the Shift column: "a" gives 0x1E41 alone and
    // 0x1E61 with Shift. The Ctrl column stays as it is.
    for (const char* name : {"a", "m", "q"}) {
        EXPECT_EQ(keystrokeOf(row(name), {}), row(name).shift) << name;
        EXPECT_EQ(keystrokeOf(row(name), {"LShift"}), row(name).normal) << name;
        EXPECT_EQ(keystrokeOf(row(name), {"LCtrl"}), row(name).ctrl) << name;
    }
    for (const char* name : {"1", "[", ";", "pad 7", "Up"})
        EXPECT_EQ(keystrokeOf(row(name), {}), row(name).normal) << name;
    tap("CapsLock");
    // Caps Lock was turned off first, so what changes from here on is Num Lock's doing alone.
    tap("NumLock");
    for (const char* name : {"pad 7", "pad 5", "pad ."}) {
        EXPECT_EQ(keystrokeOf(row(name), {}), row(name).shift) << name;
        // Shift undoes Num Lock on the pad. "pad 7" goes back from 0x4737 to 0x4700, and "pad 5"
        // to 0, which means nothing is buffered.
        EXPECT_EQ(keystrokeOf(row(name), {"RShift"}), row(name).normal) << name;
    }
    // Home, Up and Delete share make codes with pad keys, so these rows show that Num Lock goes by
    // the grey mark and not by the scan code.
    for (const char* name : {"Home", "Up", "Delete", "a", "5"})
        EXPECT_EQ(keystrokeOf(row(name), {}), row(name).normal) << name;
}

TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndFlushEmptiesIt) {
    for (int i = 0; i < 20; ++i) tap("z");
    int count = 0;
    while (kb::keyAvailable()) {
        kb::readKey();
        ++count;
    }
    // Five of the twenty taps find the buffer full and are dropped.
    EXPECT_EQ(count, 15);
    tap("z");
    kb::flushKeyboard();
    EXPECT_FALSE(kb::keyAvailable());
}

TEST_F(KeyboardTest, HeldKeyRepeatsAfterHalfASecondAtTenPerSecond) {
    press("z");
    // Just short of the 500 ms delay, so only the press itself may be in the buffer.
    host().advanceTo(now() + platform::milliseconds(480));
    int before = 0;
    while (kb::keyAvailable()) kb::readKey(), ++before;
    EXPECT_EQ(before, 1);
    host().advanceTo(now() + platform::milliseconds(1000));
    int repeats = 0;
    while (kb::keyAvailable()) kb::readKey(), ++repeats;
    // The repeats run from 500 ms after the press, about 92 ms apart, so the eleventh comes near
    // 1417 ms and the twelfth near 1509, after the wait ends at about 1480. Eleven also fit in the
    // buffer, so none is lost.
    EXPECT_GE(repeats, 10);
    EXPECT_LE(repeats, 11);
    release("z");
    host().advanceTo(now() + platform::milliseconds(1000));
    EXPECT_FALSE(kb::keyAvailable());
}

TEST_F(KeyboardTest, PollingLetsOneMillisecondPass) {
    platform::ProgramTime before = now();
    kb::keyAvailable();
    // A program that waits by calling keyAvailable in a loop moves the clock on by polling, so
    // time passes for it without any other call.
    EXPECT_EQ(now() - before, platform::milliseconds(1));
}

}  // namespace

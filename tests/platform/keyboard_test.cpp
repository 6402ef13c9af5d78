#include "platform/keyboard.h"

#include "platform/host/headless/script.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace kb = platform::keyboard;
using kb::Key;

Key key(const char* name) {
    Key k;
    EXPECT_TRUE(headless::keyByName(name, k)) << name;
    return k;
}

class KeyboardTest : public MachineTest {
protected:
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
    } cases[] = {{"Esc", 0x01}, {"Left", 0x4B}, {"Right", 0x4D}, {"Up", 0x48}, {"Down", 0x50}, {"LCtrl", 0x1D},
                 {"RCtrl", 0x1D}, {"a", 0x1E}, {"Enter", 0x1C}};
    for (const auto& c : cases) {
        press(c.key);
        EXPECT_EQ(kb::readScanPort(), c.make) << c.key;
        EXPECT_EQ(kb::readScanPort(), c.make) << c.key << " (the byte stays)";
        release(c.key);
        EXPECT_EQ(kb::readScanPort(), c.make | 0x80) << c.key;
    }
}

TEST_F(KeyboardTest, CtrlPressedWhileRightIsHeldTakesOverThePort) {
    press("Right");
    host().advanceTo(now() + platform::milliseconds(700));  // Right repeats
    EXPECT_EQ(kb::readScanPort(), 0x4D);
    press("LCtrl");
    EXPECT_EQ(kb::readScanPort(), 0x1D);
    host().advanceTo(now() + platform::milliseconds(700));  // now Ctrl repeats, not Right
    EXPECT_EQ(kb::readScanPort(), 0x1D);
    EXPECT_EQ(kb::readShiftFlags() & 0x04, 0x04);
}

TEST_F(KeyboardTest, ShiftFlagsFollowHeldKeysAndToggles) {
    press("RShift");
    press("LShift");
    press("LCtrl");
    press("LAlt");
    EXPECT_EQ(kb::readShiftFlags(), 0x0F);
    release("RShift");
    release("LShift");
    release("LCtrl");
    release("LAlt");
    EXPECT_EQ(kb::readShiftFlags(), 0x00);
    tap("ScrollLock");
    tap("NumLock");
    tap("CapsLock");
    tap("Insert");
    EXPECT_EQ(kb::readShiftFlags(), 0xF0);
    // The combinations level play looks for: Insert, Caps Lock, Alt / Num Lock, Alt, right Shift.
    tap("ScrollLock");
    tap("NumLock");
    press("LAlt");
    EXPECT_EQ(kb::readShiftFlags(), 0xC8);
    tap("Insert");
    tap("CapsLock");
    tap("NumLock");
    press("RShift");
    EXPECT_EQ(kb::readShiftFlags(), 0x29);
}

TEST_F(KeyboardTest, CtrlStaysHeldWhileEitherCtrlKeyIsDown) {
    press("LCtrl");
    press("RCtrl");
    release("LCtrl");
    EXPECT_EQ(kb::readShiftFlags(), 0x04);
    release("RCtrl");
    EXPECT_EQ(kb::readShiftFlags(), 0x00);
}

TEST_F(KeyboardTest, BiosReadGivesCharacterAndScanCode) {
    struct Case {
        const char* key;
        std::uint8_t character, scan;
    } cases[] = {{"Enter", 0x0D, 0x1C}, {"Esc", 0x1B, 0x01}, {"Up", 0x00, 0x48}, {"Down", 0x00, 0x50},
                 {"q", 'q', 0x10}, {"7", '7', 0x08}, {"Space", ' ', 0x39}, {"Backspace", 0x08, 0x0E}};
    for (const auto& c : cases) tap(c.key);
    for (const auto& c : cases) {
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
    for (std::uint8_t c : expected) EXPECT_EQ(kb::readKey().character, c);
}

TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndFlushEmptiesIt) {
    for (int i = 0; i < 20; ++i) tap("z");
    int count = 0;
    while (kb::keyAvailable()) {
        kb::readKey();
        ++count;
    }
    EXPECT_EQ(count, 15);
    tap("z");
    kb::flushKeyboard();
    EXPECT_FALSE(kb::keyAvailable());
}

TEST_F(KeyboardTest, HeldKeyRepeatsAfterHalfASecondAtTenPerSecond) {
    press("z");
    host().advanceTo(now() + platform::milliseconds(480));
    int before = 0;
    while (kb::keyAvailable()) kb::readKey(), ++before;
    EXPECT_EQ(before, 1);
    host().advanceTo(now() + platform::milliseconds(1000));
    int repeats = 0;
    while (kb::keyAvailable()) kb::readKey(), ++repeats;
    EXPECT_GE(repeats, 10);
    EXPECT_LE(repeats, 11);
    release("z");
    host().advanceTo(now() + platform::milliseconds(1000));
    EXPECT_FALSE(kb::keyAvailable());
}

TEST_F(KeyboardTest, PollingLetsOneMillisecondPass) {
    platform::ProgramTime before = now();
    kb::keyAvailable();
    EXPECT_EQ(now() - before, platform::milliseconds(1));
}

}  // namespace

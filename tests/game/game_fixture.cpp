#include "tests/game/game_fixture.h"

#include "platform/host/headless/script.h"

void GameTest::press(const char* key) {
    platform::keyboard::Key k;
    ASSERT_TRUE(headless::keyByName(key, k)) << key;
    platform::keyboard::keyPressed(k, now());
}

void GameTest::release(const char* key) {
    platform::keyboard::Key k;
    ASSERT_TRUE(headless::keyByName(key, k)) << key;
    platform::keyboard::keyReleased(k);
}

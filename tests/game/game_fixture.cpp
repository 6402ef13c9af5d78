/*
 * Turns key names into keyboard events at the current program time; an unknown name fails the test
 * before any event goes out.
 */
#include "tests/game/game_fixture.h"

#include "hosts/session/script.h"

void GameTest::press(const char* key) {
    platform::keyboard::Key k;
    ASSERT_TRUE(hosts::session::keyByName(key, k)) << key;
    platform::keyboard::keyPressed(k, now());
}

void GameTest::release(const char* key) {
    platform::keyboard::Key k;
    ASSERT_TRUE(hosts::session::keyByName(key, k)) << key;
    platform::keyboard::keyReleased(k);
}

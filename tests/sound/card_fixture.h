// A machine with the card found and reset, an empty module, and a folder of
// its own as the working directory.
#pragma once

#include "platform/dos.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "tests/support/machine_fixture.h"

class CardFixture : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        platform::dos::setWorkingDirectory(dir.path());
        sound::detectCard();
        sound::resetCard();
    }
    TempDir dir;
};

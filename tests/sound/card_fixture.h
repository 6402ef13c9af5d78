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
        sound::modModule = sound::ModModule{};  // the last test's patterns were on the last test's heap
        platform::dos::setWorkingDirectory(dir.path());
        sound::gusCard = sound::GusCard{};
        sound::detectCard();
        sound::resetCard();
    }
    TempDir dir;
};

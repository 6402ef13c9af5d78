// libFuzzer target: any bytes as a module file, loaded and played for two
// seconds of program time through the card.
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzMachine machine;
    static const bool cardReady = (sound::detectCard(), sound::resetCard(), true);
    (void)cardReady;
    machine.write("f.mod", data, size);
    sound::initPlayer();
    sound::loadModule("f.mod", false);
    sound::modPlayer.musicVolume = 15;
    sound::startMusic();
    machine.host.advanceTo(machine.host.now() + 2 * platform::kTimePerSecond);
    sound::stopMusic();
    sound::freeModule();
    return 0;
}

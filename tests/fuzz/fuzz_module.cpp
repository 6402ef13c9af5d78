// libFuzzer target: any bytes as a module file, loaded as the screens load
// their music and played for two seconds of program time whatever the load
// said, with sound effects from every sample slot on the way. The heap is
// what the game has left at the start-up check's minimum, and inputs of odd
// length load as the intro does, keeping blocks free for what comes after,
// so the refusals for memory are played after too.
#include <cstdlib>

#include "platform/dos.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/sound_effects.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

constexpr std::size_t kHeap = 220000 - 2 * 65536;  // the game's two surfaces taken
constexpr std::uint32_t kIntroKeeps = 40000;

// A refused load must leave nothing behind: no blocks, no channels, no samples.
void checkEmpty() {
    const sound::ModModule& m = sound::modModule;
    bool empty = m.channelCount == 0 && m.songLength == 0 && m.patternCount == 0 &&
                 platform::dos::freeMemory() == static_cast<std::int32_t>(kHeap) && !sound::loadErrorText().empty();
    for (const sound::ModSample& s : m.samples) empty = empty && s.length == 0;
    if (!empty) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzMachine machine;
    static const bool cardReady = (sound::detectCard(), sound::resetCard(), true);
    (void)cardReady;
    machine.write("f.mod", data, size);
    platform::dos::resetHeap(kHeap);
    sound::initPlayer();
    if (sound::loadModule("f.mod", false, size % 2 ? kIntroKeeps : 0) != 0) checkEmpty();
    sound::modPlayer.musicVolume = 15;
    sound::startMusic();
    for (int s = 0; s < 32; ++s) {
        sound::playEffect(static_cast<std::uint8_t>(s), 400, 60);
        sound::playEffectAlt(static_cast<std::uint8_t>(s + 31), 300, 63);
        machine.host.advanceTo(machine.host.now() + platform::kTimePerSecond / 64);
    }
    machine.host.advanceTo(machine.host.now() + 3 * platform::kTimePerSecond / 2);
    sound::stopMusic();
    sound::freeModule();
    if (platform::dos::freeMemory() != static_cast<std::int32_t>(kHeap)) std::abort();
    return 0;
}

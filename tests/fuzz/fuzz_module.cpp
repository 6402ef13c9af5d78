// libFuzzer target: any bytes as a module file, loaded and played for two
// seconds of program time through the card.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host/headless/headless_host.h"
#include "platform/machine.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"

namespace {

struct Machine {
    // Runs for as long as the fuzzer likes: no one-hour cut of program time.
    headless::Options options = [] {
        headless::Options o;
        o.until = ~std::uint64_t{0} >> 1;
        return o;
    }();
    headless::HeadlessHost host{options, {}};
    std::filesystem::path dir;
    Machine() {
        char pattern[] = "/tmp/plumpedal-fuzz-XXXXXX";
        dir = mkdtemp(pattern);
        platform::setHost(&host);
        platform::MachineConfig config;
        config.workingDirectory = dir;
        platform::powerOn(config);
        sound::detectCard();
        sound::resetCard();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Machine machine;
    std::string path = (machine.dir / "f.mod").string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    sound::initPlayer();
    sound::loadModule("f.mod", false);
    sound::modPlayer.musicVolume = 15;
    sound::startMusic();
    machine.host.advanceTo(machine.host.now() + 2 * platform::kTimePerSecond);
    sound::stopMusic();
    sound::freeModule();
    return 0;
}

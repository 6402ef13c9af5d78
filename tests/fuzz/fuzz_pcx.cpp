// libFuzzer target: any bytes as a PCX file through the loader; the block
// it gives back is read whole and freed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "graphics/pcx.h"
#include "platform/host/headless/headless_host.h"
#include "platform/machine.h"

namespace {

struct Machine {
    headless::Options options;
    headless::HeadlessHost host{options, {}};
    std::filesystem::path dir;
    Machine() {
        char pattern[] = "/tmp/plumpedal-fuzz-XXXXXX";
        dir = mkdtemp(pattern);
        platform::setHost(&host);
        platform::MachineConfig config;
        config.workingDirectory = dir;
        platform::powerOn(config);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Machine machine;
    std::string path = (machine.dir / "Kv.Pcx").string();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    graphics::PcxPicture picture = graphics::loadPcx("Kv.Pcx");
    volatile std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < picture.bytes(); ++i) sum = static_cast<std::uint8_t>(sum + picture.pixels[i]);
    graphics::freePcx(picture);
    return 0;
}

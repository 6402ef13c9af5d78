// libFuzzer target: any bytes as a PCX file through the loader; the block
// it gives back is read whole and freed.
#include "graphics/pcx.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzMachine machine;
    machine.write("Kv.Pcx", data, size);
    graphics::PcxPicture picture = graphics::loadPcx("Kv.Pcx");
    volatile std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < picture.bytes(); ++i) sum = static_cast<std::uint8_t>(sum + picture.pixels[i]);
    graphics::freePcx(picture);
    return 0;
}

// libFuzzer target: any bytes as "22.fnt" and "1.fnt"; a file that is too
// short ends in the run-time error stop, which the host catches.
#include "graphics/font.h"
#include "graphics/text.h"
#include "platform/dos.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzMachine machine;
    static std::uint8_t surface[65536];
    machine.write("22.fnt", data, size);
    machine.write("1.fnt", data, size);
    try {
        graphics::loadFont8x16("22.fnt");
        graphics::loadFont8x8("1.fnt");
        std::string all;
        for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
        graphics::drawText8x16(300, 190, 9, all, surface, 320);
        graphics::drawText8x8(-5, -3, 9, all, surface, 320);
    } catch (const platform::dos::ProgramExit&) {}
    return 0;
}

/*
 * Sends each port access the sound card does not claim to the timer, keyboard or VGA code, and
 * does long runs of card memory writes in one step. Timer and undecoded ports are charged their
 * bus time here, while the VGA functions charge it themselves. The bulk path returns 0 whenever
 * its conditions fail, and the caller then goes through the single-access functions.
 */
#include "platform/ports.h"

#include <algorithm>

#include "platform/gus.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace platform {

void outBoardPort(std::uint16_t number, std::uint8_t value) {
    switch (number) {
        case port::PicCommand:
            busTime();
            timer::writePicCommand(value);
            return;
        case port::PitChannel0:
            busTime();
            timer::writePitData(value);
            return;
        case port::PitCommand:
            busTime();
            timer::writePitCommand(value);
            return;
        case port::DacReadIndex: vga::writeDacReadIndex(value); return;
        case port::DacWriteIndex: vga::writeDacWriteIndex(value); return;
        case port::DacData: vga::writeDacData(value); return;
        default: busTime(); return;  // nothing decodes it
    }
}

std::uint8_t inBoardPort(std::uint16_t number) {
    switch (number) {
        case port::KeyboardData: return keyboard::readScanPort();
        case port::DacData: return vga::readDacData();
        case port::InputStatus1: return vga::readInputStatus();
        default: busTime(); return 0xFF;  // an open bus reads all ones
    }
}

std::uint32_t outCardMemoryRun(const CardMemoryPorts& ports, const std::uint8_t* bytes, std::uint32_t address,
                               std::uint32_t count) {
    const gus::GusState& g = gus::gusState;
    // The subtraction wraps in 16 bits, so a port below the base gives a huge offset and matches
    // no register: with base 220h, port 210h gives FFF0h.
    auto reaches = [&](std::uint16_t number, std::uint16_t offset) {
        return gus::decodes(number) && static_cast<std::uint16_t>(number - g.base) == offset;
    };
    if (count == 0 || gus::memoryIsHeard() || !reaches(ports.registerSelect, gus::reg::RegisterSelect) ||
        !reaches(ports.data16, gus::reg::Data16) || !reaches(ports.data8, gus::reg::Data8) ||
        !reaches(ports.memoryData, gus::reg::MemoryData))
        return 0;
    // Access by access, each spend() only moves the clock while the sum stays short of the next event.
    constexpr ProgramTime perByte = 5 * kBusCycle;
    ProgramTime quiet = host().quietTime();
    if (quiet <= perByte) return 0;
    // Taking one off keeps the clock strictly short of the event: a quiet time of exactly 3 bytes'
    // cost allows 2 bytes, one unit more allows 3. The minimum is taken in 64 bits, so a long
    // quiet time is cut to count before it is narrowed.
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>((quiet - 1) / perByte, count));
    gus::writeMemoryBytes(bytes, address, n);
    host().spend(n * perByte);
    return n;
}

}  // namespace platform

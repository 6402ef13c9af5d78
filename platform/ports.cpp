#include "platform/ports.h"

#include "platform/gus.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace platform {

void outBoardPort(std::uint16_t number, std::uint8_t value) {
    switch (number) {
        case port::PicCommand: busTime(); timer::writePicCommand(value); return;
        case port::PitChannel0: busTime(); timer::writePitData(value); return;
        case port::PitCommand: busTime(); timer::writePitCommand(value); return;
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

}  // namespace platform

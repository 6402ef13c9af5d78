/*
 * Runs the devices' resets in one pass, timer first: the host's present time becomes the starting
 * point for the first timer interrupt, and the configuration supplies the clock, directory, heap
 * size and card base.
 */
#include "platform/machine.h"

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/gus.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#include "platform/vga.h"

namespace platform {

void powerOn(const MachineConfig& config) {
    timer::resetTimer(host().now(), config.clockSeconds);
    keyboard::resetKeyboard();
    vga::resetVga();
    console::resetConsole();
    dos::closeAllFiles();
    dos::setWorkingDirectory(config.workingDirectory);
    dos::resetHeap(config.heapBytes);
    gus::resetGus(config.soundCardBase);
}

}  // namespace platform

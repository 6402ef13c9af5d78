#include "sound/player.h"

#include "platform/ports.h"
#include "sound/gus_card.h"
#include "sound/module.h"

namespace sound {

namespace timer = platform::timer;
using platform::outPort;
namespace port = platform::port;

ModPlayer modPlayer;

void setTimerRate(std::uint16_t divisor) {
    timer::InterruptsOff cli;
    outPort(port::PitCommand, 0x36);  // channel 0, low byte then high byte, mode 3
    outPort(port::PitChannel0, static_cast<std::uint8_t>(divisor & 0xFF));
    outPort(port::PitChannel0, static_cast<std::uint8_t>(divisor >> 8));
}

void initPlayer() {
    ModPlayer& p = modPlayer;
    p.songPosition = 0;
    p.songRow = 0;
    p.nextPosition = p.nextRow = p.tick = 0;
    silenceAllVoices();
    p.savedTimerVector = timer::getInterruptVector(timer::kTimerVector);
}

void startMusic() {
    ModPlayer& p = modPlayer;
    p.speed = 6;
    p.tempo = 125;
    p.jumpPending = 0;
    p.chainAccumulator = 0;
    p.songPosition = 0;
    p.songRow = 0;
    p.nextPosition = p.nextRow = p.tick = 0;
    timer::InterruptsOff cli;
    timer::setInterruptVector(timer::kTimerVector, playerTimerHandler);
    p.timerDivisor = kDefaultDivisor;
    setTimerRate(kDefaultDivisor);
    p.playing = true;
}

void stopMusic() {
    ModPlayer& p = modPlayer;
    p.timerDivisor = 0xFFFF;
    setTimerRate(0xFFFF);
    if (p.savedTimerVector) timer::setInterruptVector(timer::kTimerVector, p.savedTimerVector);
    for (int voice = 1; voice <= 8; ++voice) stopVoice(voice);
    p.playing = false;
}

void playerTick() {
    ModPlayer& p = modPlayer;
    int lastPosition = static_cast<int>(songLength()) - 1;
    if (static_cast<int>(p.nextPosition) > lastPosition) p.nextPosition = 0;
    std::uint8_t position = p.nextPosition, row = p.nextRow;
    if (p.tick >= p.speed && p.speed > 0) {
        p.tick = 0;
        if (p.jumpPending == 0) ++row;
        if (row > 63) {
            ++position;
            row = 0;
            if (static_cast<int>(position) > lastPosition) position = 0;
        }
    }
    p.songPosition = position;
    p.songRow = row;
    p.nextPosition = position;
    p.nextRow = row;
    if (p.speed > 0) ++p.tick;
    // The notes and effects of the row come with the module player.
}

void playerTimerHandler() {
    ModPlayer& p = modPlayer;
    playerTick();
    std::uint16_t before = p.chainAccumulator;
    p.chainAccumulator = static_cast<std::uint16_t>(p.chainAccumulator + p.timerDivisor);
    if (p.chainAccumulator < before) {
        // The system clock acknowledges the interrupt itself.
        if (p.savedTimerVector) p.savedTimerVector();
    } else {
        outPort(port::PicCommand, 0x20);
    }
}

}  // namespace sound

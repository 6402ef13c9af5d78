// The MOD player's timing side: it owns the timer interrupt while music
// plays, ticks the song at the tempo's rate and passes about 18.2 ticks a
// second on to the system clock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/timer.h"
#include "sound/module.h"

namespace sound {

// One music channel (channel c plays on card voice c + 1).
struct ChannelState {
    std::uint8_t volume = 64;
    std::uint16_t period = 0, portaTarget = 0;
    std::uint8_t sample = 0, pan = 7;
    std::atomic<std::uint8_t> noteIndex{0}, levelMeter{0};
    std::uint8_t effect = 0xFF, param = 0, portaSpeed = 0;
    std::uint8_t vibratoMemory = 0, vibratoPosition = 0, vibratoWaveform = 0;
    std::uint8_t retrigCounter = 0, arpX = 0, arpY = 0, arpTick = 0, effectDelay = 0, offsetDone = 0;
};

inline constexpr int kChannels = 8;

struct ModPlayer {
    ChannelState channels[kChannels];
    // Read by the screens while the interrupt writes them: one byte each.
    std::atomic<std::uint8_t> songPosition{0}, songRow{0};
    // Written by the screens, read by the tick.
    std::atomic<std::uint8_t> musicVolume{14};
    std::uint8_t nextPosition = 0, nextRow = 0, jumpPending = 0, tick = 0;
    std::uint8_t speed = 6, tempo = 125;
    std::uint16_t timerDivisor = 0xFFFF, chainAccumulator = 0;
    platform::timer::InterruptHandler savedTimerVector = nullptr;
    bool playing = false;
};

extern ModPlayer modPlayer;
// The player as at program start, with no tick listener.
void resetModPlayer();

inline constexpr std::uint16_t kDefaultDivisor = 23863;  // 1,193,182 / 23,863 = 50.0 ticks a second

// Before every load, while no music plays: resets the song position and
// saves the timer vector in place now, the one stopMusic puts back.
void initPlayer();
// Hooks the timer and runs it at 50 Hz from position 0, row 0.
void startMusic();
// Timer back to divisor FFFFh and the saved handler back on 08h.
void stopMusic();
// Port 43h <- 36h, then the divisor's low and high byte to port 40h.
void setTimerRate(std::uint16_t divisor);
// The channels the player walks: the module's, never more than its records.
int playedChannels();
// One tick of the song.
void playerTick();
// The pattern block of the current position, or null when it was not loaded.
const PatternBlock* currentPattern();
// The first tick of a row: the cells' notes, samples and note-row effects.
void processRow();
// The timer interrupt handler while music plays.
void playerTimerHandler();
// Called after every tick, for tools that trace the song.
using TickListener = void (*)();
void setTickListener(TickListener listener);

}  // namespace sound

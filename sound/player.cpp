/*
 * Plays the loaded module from the timer interrupt. playerTimerHandler calls playerTick, which
 * moves through positions and rows, starts a row's notes on its first tick and runs the tick
 * effects on every tick while the speed is not 0. Position, row, tick and channel state live in
 * modPlayer, shared by the interrupt and its callers. initPlayer must run before startMusic: it
 * saves the timer vector that the handler chains to and stopMusic restores.
 */
#include "sound/player.h"

#include <algorithm>
#include <memory>

#include "platform/ports.h"
#include "sound/effect_commands.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/tables.h"

namespace sound {

namespace timer = platform::timer;
using platform::outPort;
namespace port = platform::port;

ModPlayer modPlayer;

namespace {
TickListener tickListener = nullptr;
}

void setTickListener(TickListener listener) { tickListener = listener; }

void resetModPlayer() {
    // Its atomics cannot be assigned as a whole: built anew in place.
    std::destroy_at(&modPlayer);
    std::construct_at(&modPlayer);
    tickListener = nullptr;
}

// The divisor goes out as two bytes to one port, so interrupts stay off to keep the pair together.
// For tempo 125 it is 23,863, or 5D37h: 37h, then 5Dh.
void setTimerRate(std::uint16_t divisor) {
    timer::InterruptsOff cli;
    outPort(port::PitCommand, 0x36);  // channel 0, low byte then high byte, mode 3
    outPort(port::PitChannel0, static_cast<std::uint8_t>(divisor & 0xFF));
    outPort(port::PitChannel0, static_cast<std::uint8_t>(divisor >> 8));
}

void initPlayer() {
    ModPlayer& p = modPlayer;
    for (ChannelState& c : p.channels) {
        c.volume = 64;
        c.period = c.portaTarget = 0;
        c.sample = 0;
        c.pan = 7;
        c.noteIndex = 0;
    }
    p.songPosition = 0;
    p.songRow = 0;
    p.nextPosition = p.nextRow = p.tick = 0;
    clearModule();
    for (int voice = 1; voice <= kCardVoices; ++voice) {
        setVoiceVolume(voice, 0);
        stopVoice(voice);
    }
    // Has to be read while the system's own handler is still installed; once startMusic has run,
    // this would save the player's handler and make it chain to itself.
    p.savedTimerVector = timer::getInterruptVector(timer::kTimerVector);
}

void startMusic() {
    ModPlayer& p = modPlayer;
    for (ChannelState& c : p.channels) {
        c.volume = 0;
        c.period = c.portaTarget = 428;
        c.sample = 0;
        c.levelMeter = 0;
        // Not 0, which playCell would take for an arpeggio left over from the last row.
        c.effect = 0xFF;
        c.param = c.portaSpeed = c.vibratoMemory = c.vibratoPosition = c.vibratoWaveform = 0;
        c.noteIndex = 0;
        c.offsetDone = c.effectDelay = c.arpX = c.arpY = c.arpTick = 0;
    }
    constexpr std::uint8_t separation = 4;
    // Gives pans 3, 11, 11, 3, repeated for channels 5 to 8.
    const std::uint8_t pans[4] = {7 - separation, 7 + separation, 7 + separation, 7 - separation};
    for (int c = 0; c < kChannels; ++c) p.channels[c].pan = pans[c % 4];
    p.speed = 6;
    p.tempo = 125;
    p.jumpPending = 0;
    p.chainAccumulator = 0;
    p.songPosition = 0;
    p.songRow = 0;
    p.nextPosition = p.nextRow = p.tick = 0;
    // The channel state is complete by now; interrupts stay off while vector, divisor and timer
    // rate change together.
    timer::InterruptsOff cli;
    timer::setInterruptVector(timer::kTimerVector, playerTimerHandler);
    p.timerDivisor = kDefaultDivisor;
    setTimerRate(kDefaultDivisor);
    p.playing = true;
}

void stopMusic() {
    ModPlayer& p = modPlayer;
    // 65,535 brings the timer back to about 18.2 interrupts a second, close to the system's own
    // rate.
    p.timerDivisor = 0xFFFF;
    setTimerRate(0xFFFF);
    if (p.savedTimerVector) timer::setInterruptVector(timer::kTimerVector, p.savedTimerVector);
    for (int voice = 1; voice <= 8; ++voice) stopVoice(voice);
    p.playing = false;
}

// At speed 6 a row lasts six calls: the first raises tick to 1 and plays the row, the next five
// bring it to 6, and the seventh moves on. Speed 0 halts rows and effects alike.
void playerTick() {
    ModPlayer& p = modPlayer;
    // An empty song gives -1 here, which keeps the position at 0.
    int lastPosition = static_cast<int>(songLength()) - 1;
    if (static_cast<int>(p.nextPosition) > lastPosition) p.nextPosition = 0;
    std::uint8_t position = p.nextPosition, row = p.nextRow;
    if (p.tick >= p.speed && p.speed > 0) {
        p.tick = 0;
        // With a jump pending, nextPosition and nextRow already name the row to play, so it is not
        // stepped.
        if (p.jumpPending == 0) ++row;
        // The flag belongs to the row that read the jump or break; left set,
        // no row after the first jump would ever advance.
        p.jumpPending = 0;
        if (row > 63) {
            ++position;
            row = 0;
            if (static_cast<int>(position) > lastPosition) position = 0;
        }
    }
    p.songPosition = position;
    p.songRow = row;
    // Stored before the row and its effects run, so whatever they put there stands until the next
    // tick.
    p.nextPosition = position;
    p.nextRow = row;
    for (ChannelState& c : p.channels)
        c.levelMeter = c.levelMeter < 2 ? 0 : static_cast<std::uint8_t>(c.levelMeter - 2);
    if (p.speed > 0) {
        if (++p.tick == 1) {
            processRow();
            rowEffects();
        }
        tickEffects();
    }
}

namespace {

enum class Trigger { NoStart, StartNote, DelayStart };

// Bounds a period before it is used as an index into FrequencyTable.
std::uint16_t clampPeriod(int period) { return static_cast<std::uint16_t>(std::clamp(period, 20, 1000)); }

std::uint16_t volumeValue(std::uint8_t volume) {
    return static_cast<std::uint16_t>(modPlayer.musicVolume * VolumeTable[std::min<std::uint8_t>(volume, 64)]);
}

// A number past 31 falls back to slot 0, which has no data.
const ModSample& sampleRecord(std::uint8_t number) {
    return modModule.samples[number < modModule.samples.size() ? number : 0];
}

// Works out volume, note and trigger in local copies, lets the effect column change them, then
// stores them and programs the voice. The pitch reset after an arpeggio comes before the early
// return, so it happens for empty cells too.
void playCell(int channel, const PatternCell& cell) {
    ChannelState& ch = modPlayer.channels[channel];
    int voice = channel + 1;
    if (ch.effect == 0) {  // an arpeggio ran in the last row: back to the note's own pitch
        std::uint8_t note = ch.noteIndex;
        if (note >= 1 && note <= 48) {
            std::uint16_t period = PeriodTable[sampleRecord(ch.sample).finetune & 15][note - 1];
            setVoiceFrequency(voice, FrequencyTable[clampPeriod(period)]);
        }
    }
    std::uint8_t cellSample = cell.sample < modModule.samples.size() ? cell.sample : 0;  // past 31: no sample
    if (cell.period == 0 && cellSample == 0) return;
    std::uint8_t volume = ch.volume, note = ch.noteIndex;
    std::uint16_t period = ch.period;
    Trigger trigger = Trigger::NoStart;
    ch.effectDelay = ch.retrigCounter = 0;
    // A cell without a sample number goes on with the channel's current sample.
    std::uint8_t inUse = cellSample ? cellSample : ch.sample;
    const ModSample& s = sampleRecord(inUse);
    int finetune = s.finetune & 15;
    bool tonePorta = cell.effect == 3 || cell.effect == 5;
    // A tone portamento only sets the target; the current period stays, and no note starts unless
    // the sample changes.
    if (tonePorta) {
        if (cell.noteIndex) {
            note = cell.noteIndex;
            ch.portaTarget = clampPeriod(PeriodTable[finetune][note - 1]);
        }
    } else if (cell.period) {
        if (cell.noteIndex) {
            note = cell.noteIndex;
            period = PeriodTable[finetune][note - 1];
        } else {
            // A period without a note index is played as written, with no finetune applied.
            period = cell.period;
        }
        ch.portaTarget = ch.period = period = clampPeriod(period);
        trigger = Trigger::StartNote;
    }
    if (cellSample) {
        volume = s.volume;
        if (cellSample != ch.sample) trigger = Trigger::StartNote;
    }
    std::uint32_t offset = s.length > 0 ? 2 : 0;
    ch.offsetDone = 0;
    switch (cell.effect) {
        case 0x9:
            // Parameter 10h starts the sample 4,096 bytes in.
            offset = std::uint32_t{cell.param} * 256;
            ch.offsetDone = 1;
            ch.effect = 9;
            ch.param = cell.param;
            break;
        case 0xC: volume = std::min<std::uint8_t>(cell.param, 64); break;
        case 0xE:
            if ((cell.param >> 4) == 0xC && (cell.param & 15) == 0) {
                trigger = Trigger::NoStart;
                stopVoice(voice);
            } else if ((cell.param >> 4) == 0xD) {
                // ED0 starts the note at once. Any other delay neither starts the voice nor sets
                // its volume here, though the channel state below is stored already.
                trigger = (cell.param & 15) ? Trigger::DelayStart : Trigger::StartNote;
            }
            break;
        default: break;
    }
    ch.volume = volume;
    ch.noteIndex = note;
    ch.sample = inUse;
    ch.levelMeter = volume;
    // Bit 2 of the waveform lets the vibrato run on across notes.
    if (!(ch.vibratoWaveform & 4)) ch.vibratoPosition = 0;
    std::uint16_t vol = volumeValue(volume), frequency = FrequencyTable[clampPeriod(ch.period)];
    if (trigger == Trigger::StartNote) {
        setVoicePan(voice, ch.pan);
        if (s.looped()) {
            startVoice(voice, VoiceMode::Looping, s.cardAddress + offset, s.cardAddress + s.loopStart,
                       s.cardAddress + s.loopEnd, frequency, vol);
        } else {
            startVoice(voice, VoiceMode::Once, s.cardAddress + offset, s.cardAddress + offset, s.cardAddress + s.length,
                       frequency, vol);
        }
    } else if (trigger == Trigger::NoStart) {
        setVoiceVolume(voice, vol);
    }
}

}  // namespace

int playedChannels() { return std::min<int>(modModule.channelCount, kChannels); }

// Null means nothing to play, as after a refused load, and processRow then leaves the voices
// alone.
const PatternBlock* currentPattern() {
    const ModModule& m = modModule;
    std::uint8_t pattern = m.orderTable[modPlayer.songPosition];
    // No pattern that was not loaded is read, nor a row past its 64.
    if (pattern >= m.patternCount || !m.patterns[pattern] || modPlayer.songRow > 63) return nullptr;
    return m.patterns[pattern];
}

void processRow() {
    const PatternBlock* block = currentPattern();
    if (!block) return;
    for (int c = 0; c < playedChannels(); ++c) playCell(c, patternCell(*block, modPlayer.songRow, c));
}

void playerTimerHandler() {
    ModPlayer& p = modPlayer;
    playerTick();
    if (tickListener) tickListener();
    std::uint16_t before = p.chainAccumulator;
    // The sum wraps once for every 65,536 timer clocks, the system clock's own period. With 23,863
    // it goes 23,863, 47,726, then 71,589 - 65,536 = 6,053: the third interrupt wraps and is
    // passed on, so the system clock keeps its pace.
    p.chainAccumulator = static_cast<std::uint16_t>(p.chainAccumulator + p.timerDivisor);
    if (p.chainAccumulator < before) {
        // The system clock acknowledges the interrupt itself.
        if (p.savedTimerVector) p.savedTimerVector();
    } else {
        outPort(port::PicCommand, 0x20);
    }
}

}  // namespace sound

/*
 * Carries out the effect commands of the playing module in two stages. rowEffects reads the
 * current row's cells, does what takes effect at once and leaves the rest in each channel's
 * effect, param and effectDelay; tickEffects then continues those effects call by call. Both work
 * on the channels in modPlayer and send frequency, volume, pan and position to the card, where
 * channel n plays on voice n + 1. Effect 0xFF means that a channel has nothing to do on the ticks.
 */
#include "sound/effect_commands.h"

#include <algorithm>

#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "sound/tables.h"

namespace sound {

namespace {

// Builds one period of 64 steps for three waveforms: a sine, a ramp rising from -63 to 63, and a
// square wave that starts low.
constexpr std::array<std::array<std::int8_t, 64>, 3> makeVibrato() {
    std::array<std::array<std::int8_t, 64>, 3> t{};
    // round(64 sin(2 pi i / 64)) for the first quarter; the rest by symmetry.
    constexpr std::int8_t quarter[17] = {0, 6, 12, 19, 24, 30, 36, 41, 45, 49, 53, 56, 59, 61, 63, 64, 64};
    for (int i = 0; i < 64; ++i) {
        int k = i % 32;
        // The second quarter reads the first one backwards and the second half negates it: i = 20
        // gives quarter[12] = 59, and i = 52 gives -59.
        int v = k <= 16 ? quarter[k] : quarter[32 - k];
        t[0][i] = static_cast<std::int8_t>(i < 32 ? v : -v);
        t[1][i] = static_cast<std::int8_t>(2 * i - 63);
        t[2][i] = static_cast<std::int8_t>(i < 32 ? -64 : 64);
    }
    return t;
}
constexpr auto VibratoTable = makeVibrato();

// Takes an int so that a sum or difference below zero ends at 20 instead of wrapping round;
// FrequencyTable is indexed through this clamp.
std::uint16_t clampPeriod(int p) { return static_cast<std::uint16_t>(std::clamp(p, 20, 1000)); }
std::uint16_t volumeValue(std::uint8_t v) {
    return static_cast<std::uint16_t>(modPlayer.musicVolume * VolumeTable[std::min<std::uint8_t>(v, 64)]);
}
// A sample number past the table falls back to entry 0, so callers need no check of their own.
const ModSample& sampleOf(const ChannelState& c) {
    return modModule.samples[c.sample < modModule.samples.size() ? c.sample : 0];
}
void writeFrequency(int voice, int period) { setVoiceFrequency(voice, FrequencyTable[clampPeriod(period)]); }
// The meter gets the channel's own volume, before musicVolume scales it.
void writeVolume(int voice, ChannelState& c) {
    c.levelMeter = c.volume;
    setVoiceVolume(voice, volumeValue(c.volume));
}

void extendedRow(ChannelState& c, int voice, std::uint8_t x, std::uint8_t y) {
    switch (x) {
        case 0x1:
            c.period = static_cast<std::uint16_t>(std::max(c.period - y, 20));
            writeFrequency(voice, c.period);
            break;
        case 0x2:
            c.period = static_cast<std::uint16_t>(std::min(c.period + y, 1000));
            writeFrequency(voice, c.period);
            break;
        case 0x4: c.vibratoWaveform = y; break;
        case 0x5:
            // This changes the module's sample itself, so it holds for every channel that plays
            // the sample and lasts beyond this row.
            if (c.sample < modModule.samples.size()) modModule.samples[c.sample].finetune = y;
            break;
        case 0x8:
            c.pan = y;
            setVoicePan(voice, y);
            break;
        case 0x9:
            if (y > 0) c.retrigCounter = y;
            break;
        case 0xA:
            c.volume = static_cast<std::uint8_t>(std::min(c.volume + y, 64));
            writeVolume(voice, c);
            break;
        case 0xB:
            c.volume = static_cast<std::uint8_t>(std::max(c.volume - y, 0));
            writeVolume(voice, c);
            break;
        case 0xD:
            // tickEffect counts down before it tests, so a delay of n skips n - 1 calls. With y =
            // 3 the delay is 4, and the note starts on the fourth call.
            if (y > 0)
                c.effectDelay = static_cast<std::uint8_t>(y + 1);
            else
                c.effect = 0xFF;
            break;
        default: break;  // E0, E3, E6, E7, EC (on the ticks), EE, EF
    }
}

void rowEffect(int channel, const PatternCell& cell) {
    ChannelState& c = modPlayer.channels[channel];
    ModPlayer& p = modPlayer;
    int voice = channel + 1;
    // A set offsetDone skips one row's command and leaves the channel's running effect as it was.
    if (c.offsetDone) {
        c.offsetDone = 0;
        return;
    }
    c.effectDelay = 0;
    c.effect = 0xFF;
    std::uint8_t param = cell.param, x = param >> 4, y = param & 15;
    switch (cell.effect) {
        case 0x0:
            // Effect 0 with parameter 0 is an empty cell, not an arpeggio.
            if (param > 0) {
                c.effect = 0;
                c.param = param;
                c.arpX = x;
                c.arpY = y;
                c.arpTick = 0;
            }
            break;
        case 0x1:
        case 0x2:
            c.effect = cell.effect;
            c.param = param;
            // The first tick call is skipped; the slide runs on each one after it.
            c.effectDelay = 2;
            break;
        case 0x3:
            c.effect = 3;
            // Parameter 0 goes on with the speed of an earlier command.
            if (param > 0) c.portaSpeed = param;
            c.param = c.portaSpeed;
            c.effectDelay = 2;
            break;
        case 0x4: {
            c.effect = 4;
            // A zero digit keeps the remembered one: with 0x46 in memory, parameter 0x03 gives
            // speed 4 and depth 3, stored as 0x43.
            std::uint8_t depth = y ? y : (c.vibratoMemory & 15), speed = x ? x : (c.vibratoMemory >> 4);
            c.param = c.vibratoMemory = static_cast<std::uint8_t>(speed * 16 + depth);
            break;
        }
        case 0x5:
            c.effect = 5;
            // The low digit wins, as in volumeSlide: 0x52 becomes 2, a slide down by 2, while 0x50
            // stays and slides up by 5. portaSpeed is not touched, so the portamento keeps its
            // earlier speed.
            c.param = y ? y : param;
            break;
        case 0x6:
        case 0x7:
        case 0x8:
            c.effect = cell.effect;
            c.param = param;
            break;
        case 0x9:
            c.effect = 9;
            c.param = param;
            // The parameter counts blocks of 256: 0x10 starts 4096 past the sample's start.
            setVoicePosition(voice, sampleOf(c).cardAddress + param * 256u);
            break;
        case 0xA:
            c.effect = 10;
            c.param = y ? y : param;
            c.effectDelay = 2;
            break;
        case 0xB:
            // A position of the song, not a pattern number: one at or past the
            // song's end is taken back to position 0 by the next tick.
            p.nextPosition = param;
            p.nextRow = 0;
            p.jumpPending = 1;
            break;
        case 0xC:
            c.effect = 12;
            c.param = std::min<std::uint8_t>(param, 64);
            c.volume = c.param;
            writeVolume(voice, c);
            break;
        case 0xD:
            p.nextPosition = static_cast<std::uint8_t>(p.songPosition + 1);
            // The two digits are read as a decimal number, so parameter 0x32 means row 32, not 50.
            p.nextRow = static_cast<std::uint8_t>(x * 10 + y);
            p.jumpPending = 1;
            break;
        case 0xE:
            c.effect = 14;
            c.param = param;
            extendedRow(c, voice, x, y);
            break;
        case 0xF:
            c.effect = 15;
            c.param = param;
            // Up to 32 the value is the speed, above that the tempo. Tempos 33 to 49 are raised to
            // 50, and the timer is set to the new rate at once.
            if (param <= 32) {
                p.speed = param;
            } else {
                p.tempo = std::max<std::uint8_t>(param, 50);
                p.timerDivisor = tempoDivisor(p.tempo);
                setTimerRate(p.timerDivisor);
            }
            break;
        default: break;
    }
}

// Moves the period towards portaTarget from either side without passing it: from 400 with speed 16
// and target 390, the step to 384 is held at 390. Once there it stays, since the lower branch also
// stops at the target.
void tonePortamento(ChannelState& c, int voice) {
    int next;
    if (c.period < c.portaTarget) {
        next = std::min<int>(c.period + c.portaSpeed, c.portaTarget);
    } else {
        next = c.period - c.portaSpeed;
        if (next < 0) next = 20;
        next = std::max<int>(next, c.portaTarget);
    }
    c.period = clampPeriod(next);
    writeFrequency(voice, c.period);
}

void vibrato(ChannelState& c, int voice) {
    int depth = c.vibratoMemory & 15, speed = c.vibratoMemory >> 4;
    int delta = vibratoValue(c.vibratoWaveform, c.vibratoPosition) * depth / 64;
    writeFrequency(voice, c.period + delta);
    c.vibratoPosition = static_cast<std::uint8_t>(c.vibratoPosition + speed);
    // The speed is at most 15, so one subtraction is enough to bring the position back into 0..63.
    if (c.vibratoPosition > 63) c.vibratoPosition = static_cast<std::uint8_t>(c.vibratoPosition - 64);
}

void volumeSlide(ChannelState& c, int voice, std::uint8_t param) {
    if (param & 15) {
        c.volume = static_cast<std::uint8_t>(std::max(c.volume - (param & 15), 0));
    } else {
        c.volume = static_cast<std::uint8_t>(std::min(c.volume + (param >> 4), 64));
    }
    writeVolume(voice, c);
}

void extendedTick(ChannelState& c, int voice) {
    std::uint8_t y = c.param & 15;
    switch (c.param >> 4) {
        case 0x9:
            // The row command loaded the counter; y reloads it after each restart, so the sample
            // starts again every y calls.
            if (--c.retrigCounter == 0) {
                setVoicePosition(voice, sampleOf(c).cardAddress + 2);
                c.retrigCounter = y;
            }
            break;
        case 0xC:
            // The low digit of c.param is itself the countdown: with EC2, two calls lower it to 0
            // and the third silences the voice. c.volume is kept, so a later volume command starts
            // from it.
            if (y == 0) {
                setVoiceVolume(voice, 0);
            } else {
                c.param = static_cast<std::uint8_t>((c.param & 0xF0) | (y - 1));
            }
            break;
        case 0xD: {
            if (c.effect == 0xFF) break;
            const ModSample& s = sampleOf(c);
            setVoicePan(voice, c.pan);
            std::uint16_t f = FrequencyTable[clampPeriod(c.period)], v = volumeValue(c.volume);
            if (s.looped()) {
                startVoice(voice, VoiceMode::Looping, s.cardAddress + 2, s.cardAddress + s.loopStart,
                           s.cardAddress + s.loopEnd, f, v);
            } else {
                startVoice(voice, VoiceMode::Once, s.cardAddress + 2, s.cardAddress, s.cardAddress + s.length + 1, f,
                           v);
            }
            c.effect = 0xFF;  // once: the later ticks do nothing more for it
            break;
        }
        default: break;
    }
}

void tickEffect(int channel) {
    ChannelState& c = modPlayer.channels[channel];
    int voice = channel + 1;
    if (c.effectDelay > 0 && --c.effectDelay > 0) return;
    switch (c.effect) {
        case 0x0: {
            int step = c.arpTick % 3;
            // Note numbers start at 1, and the calls cycle through the note itself, plus arpX,
            // plus arpY. A sum outside 1..48 writes nothing, so the last frequency sounds on.
            // c.period is not changed.
            int note = c.noteIndex + (step == 0 ? 0 : step == 1 ? c.arpX : c.arpY);
            if (note >= 1 && note <= 48) writeFrequency(voice, PeriodTable[sampleOf(c).finetune & 15][note - 1]);
            ++c.arpTick;
            break;
        }
        case 0x1:
            c.period = static_cast<std::uint16_t>(std::max(c.period - c.param, 20));
            writeFrequency(voice, c.period);
            break;
        case 0x2:
            c.period = static_cast<std::uint16_t>(std::min(c.period + c.param, 1000));
            writeFrequency(voice, c.period);
            break;
        case 0x3: tonePortamento(c, voice); break;
        case 0x4: vibrato(c, voice); break;
        case 0x5:
            volumeSlide(c, voice, c.param);
            tonePortamento(c, voice);
            break;
        case 0x6:
            vibrato(c, voice);
            volumeSlide(c, voice, c.param);
            break;
        case 0xA: volumeSlide(c, voice, c.param); break;
        case 0xE: extendedTick(c, voice); break;
        default: break;
    }
}

}  // namespace

std::int8_t vibratoValue(int waveform, int position) {
    // Waveform 3 plays as the sine and higher bits are ignored, so the row index stays within 0..2
    // for any value.
    int row = (waveform & 3) == 3 ? 0 : (waveform & 3);
    return VibratoTable[row][position & 63];
}

void rowEffects() {
    const PatternBlock* block = currentPattern();
    if (!block) return;
    // Channels run in ascending order, so when two cells of a row both set a jump, the higher
    // channel's position and row stand.
    for (int c = 0; c < playedChannels(); ++c) rowEffect(c, patternCell(*block, modPlayer.songRow, c));
}

void tickEffects() {
    for (int c = 0; c < playedChannels(); ++c) tickEffect(c);
}

}  // namespace sound

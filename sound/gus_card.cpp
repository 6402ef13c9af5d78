/*
 * Finds, resets and programs the wavetable card. A register number goes to the select port, then
 * its value to the 8-bit or 16-bit data port; the port numbers are shared state in gusCard, which
 * detectCard fills in and resetCard and the voice operations rely on. Voice registers belong to
 * the voice selected last, so each voice operation selects its voice and writes with interrupts
 * held off. Card memory goes through an address set in two registers and a single data port.
 */
#include "sound/gus_card.h"

#include "platform/ports.h"
#include "platform/timer.h"

namespace sound {

using platform::inPort;
using platform::outPort;
using platform::outPortWord;

GusCard gusCard;

void resetGusCard() { gusCard = GusCard{}; }

namespace {

GusCard& card = gusCard;

// The card's registers, selected through base + 103h.
namespace reg {
constexpr std::uint8_t VoiceControl = 0x00, Frequency = 0x01, LoopStartHigh = 0x02, LoopStartLow = 0x03, EndHigh = 0x04,
                       EndLow = 0x05, Volume = 0x09, PositionHigh = 0x0A, PositionLow = 0x0B, Pan = 0x0C,
                       RampControl = 0x0D, ActiveVoices = 0x0E, MemoryLow = 0x43, MemoryHigh = 0x44, Reset = 0x4C,
                       VoiceControlRead = 0x80;
}

// Selecting and writing are two port accesses: another register select in between would send the
// value to the wrong register.
void write8(std::uint8_t r, std::uint8_t v) {
    outPort(card.registerSelectPort, r);
    outPort(card.dataPort8, v);
}

void write16(std::uint8_t r, std::uint16_t v) {
    outPort(card.registerSelectPort, r);
    outPortWord(card.dataPort16, v);
}

void selectVoice(int voice) { outPort(card.voiceSelectPort, static_cast<std::uint8_t>(voice)); }

// Low 16 bits first, then bits 16 to 23: address 12345h is written as 2345h and 01h.
void setMemoryAddress(std::uint32_t a) {
    write16(reg::MemoryLow, static_cast<std::uint16_t>(a & 0xFFFF));
    write8(reg::MemoryHigh, static_cast<std::uint8_t>((a >> 16) & 0xFF));
}

// Base 220h gives ports 322h, 323h, 324h, 325h and 327h.
void setPorts(std::uint16_t base) {
    card.voiceSelectPort = static_cast<std::uint16_t>(base + 0x102);
    card.registerSelectPort = static_cast<std::uint16_t>(base + 0x103);
    card.dataPort16 = static_cast<std::uint16_t>(base + 0x104);
    card.dataPort8 = static_cast<std::uint16_t>(base + 0x105);
    card.memoryDataPort = static_cast<std::uint16_t>(base + 0x107);
}

// Points the shared port numbers at the candidate, because the register and memory helpers read
// them from there, and puts the old ones back whatever the answer. The 55h written at 100h comes
// after the AAh at 0, so a byte merely left over from the last write does not count as an answer.
bool probe(std::uint16_t port) {
    GusCard saved = card;
    card.cardBasePort = port;
    setPorts(port);
    write8(reg::Reset, 0);
    cardDelay();
    cardDelay();
    write8(reg::Reset, 1);
    pokeCardMemory(0, 0xAA);
    pokeCardMemory(0x100, 0x55);
    bool answers = peekCardMemory(0) == 0xAA;
    card = saved;
    return answers;
}

}  // namespace

// The delay is the time the seven port reads take; their values are dropped.
void cardDelay() {
    for (int i = 0; i < 7; ++i) inPort(static_cast<std::uint16_t>(card.cardBasePort + 0x100));
}

// Tries 210h to 270h in steps of 10h and keeps the first that answers. A base other than 200h
// skips the search, so one set beforehand is taken without a probe.
void detectCard() {
    if (card.cardBasePort == 0x200) {
        for (int c = 1; c <= 7; ++c) {
            auto port = static_cast<std::uint16_t>(0x200 + 0x10 * c);
            if (probe(port)) {
                card.cardBasePort = port;
                break;
            }
        }
    }
    // Needed after a successful probe too, since that restored the earlier port numbers.
    if (card.cardBasePort != 0x200) setPorts(card.cardBasePort);
}

void resetCard() {
    std::uint16_t base = card.cardBasePort;
    outPort(base, 3);
    write8(reg::Reset, 1);
    cardDelay();
    write8(reg::Reset, 0);
    cardDelay();
    write8(reg::Reset, 1);
    cardDelay();
    write8(reg::Reset, 7);
    // The register takes the voice count less one: 13, or 0Dh, for 14 voices.
    write8(reg::ActiveVoices, 0xC0 | (kCardVoices - 1));  // CDh
    cardDelay();
    outPort(base, 1);
    write8(reg::Reset, 7);
    for (int voice = 1; voice <= kCardVoices; ++voice) {
        selectVoice(voice);
        write8(reg::VoiceControl, 2);
        write8(reg::RampControl, 2);
        write16(reg::PositionHigh, 0);
        write16(reg::PositionLow, 0);
        write16(reg::Volume, 0);
    }
}

std::uint8_t peekCardMemory(std::uint32_t address) {
    setMemoryAddress(address);
    return inPort(card.memoryDataPort);
}

void pokeCardMemory(std::uint32_t address, std::uint8_t value) {
    setMemoryAddress(address);
    outPort(card.memoryDataPort, value);
}

void uploadBytes(const std::uint8_t* bytes, std::uint32_t address, std::uint32_t count) {
    const platform::CardMemoryPorts ports{card.registerSelectPort, card.dataPort16, card.dataPort8,
                                          card.memoryDataPort};
    // Each round advances by at least one byte, since a run of 0 falls back to a single poke.
    for (std::uint32_t i = 0; i < count;) {
        // Each byte as pokeCardMemory writes it; runs of them go at once where nothing else can happen.
        std::uint32_t n = platform::outCardMemoryRun(ports, bytes + i, address + i, count - i);
        if (n == 0) {
            pokeCardMemory(address + i, bytes[i]);
            n = 1;
        }
        i += n;
    }
}

// Stops the voice first and writes its control register last, so it runs only once volume,
// frequency and all addresses are in place. An address is split over two registers: 12345h becomes
// 246h high and 8A00h low.
void startVoice(int voice, VoiceMode mode, std::uint32_t start, std::uint32_t loopStart, std::uint32_t end,
                std::uint16_t frequencyValue, std::uint16_t volumeValue) {
    platform::timer::InterruptsOff cli;
    selectVoice(voice);
    write8(reg::VoiceControl, 2);
    write16(reg::Volume, volumeValue);
    write16(reg::Frequency, frequencyValue);
    write16(reg::PositionHigh, addressHigh(start));
    write16(reg::PositionLow, addressLow(start));
    write16(reg::LoopStartHigh, addressHigh(loopStart));
    write16(reg::LoopStartLow, addressLow(loopStart));
    write16(reg::EndHigh, addressHigh(end));
    write16(reg::EndLow, addressLow(end));
    write8(reg::VoiceControl, static_cast<std::uint8_t>(static_cast<std::uint8_t>(mode) & ~1u));
}

// Reads the control register, clears bit 5 and sets the two stop bits, keeping the others: 28h
// becomes 0Bh. The value is written again after a delay, and the volume then goes to 0.
void stopVoice(int voice) {
    {
        platform::timer::InterruptsOff cli;
        selectVoice(voice);
        selectVoice(voice);
        outPort(card.registerSelectPort, reg::VoiceControlRead);
        std::uint8_t b = inPort(card.dataPort8);
        auto stopped = static_cast<std::uint8_t>((b & 0xDF) | 3);
        write8(reg::VoiceControl, stopped);
        cardDelay();
        write8(reg::VoiceControl, stopped);
    }
    setVoiceVolume(voice, 0);
}

void setVoiceFrequency(int voice, std::uint16_t value) {
    platform::timer::InterruptsOff cli;
    selectVoice(voice);
    write16(reg::Frequency, value);
}

void setVoiceVolume(int voice, std::uint16_t value) {
    platform::timer::InterruptsOff cli;
    selectVoice(voice);
    write16(reg::Volume, value);
}

void setVoicePan(int voice, std::uint8_t pan) {
    platform::timer::InterruptsOff cli;
    selectVoice(voice);
    write8(reg::Pan, pan);
}

// Moves the play position only; the control register, and with it the loop mode, stays as it is.
void setVoicePosition(int voice, std::uint32_t address) {
    platform::timer::InterruptsOff cli;
    selectVoice(voice);
    selectVoice(voice);
    write16(reg::PositionHigh, addressHigh(address));
    write16(reg::PositionLow, addressLow(address));
}

void silenceAllVoices() {
    for (int voice = 1; voice <= kCardVoices; ++voice) stopVoice(voice);
}

}  // namespace sound

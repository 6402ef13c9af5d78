#include "sound/module.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/dos.h"
#include "sound/gus_card.h"
#include "sound/tables.h"

namespace sound {

namespace dos = platform::dos;

ModModule modModule;

namespace {

constexpr std::size_t kHeaderBytes = 1084;
constexpr std::uint32_t kBankBytes = 0x40000;  // 256 KiB
std::uint8_t transfer[4096];

std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Words to a 16-bit byte count; samples of 32,768 words or more are cut to
// the largest even count that fits.
std::uint16_t wordsToBytes(std::uint16_t words) { return static_cast<std::uint16_t>(std::min(2u * words, 65534u)); }

void readHeader(ModModule& m, const std::uint8_t* h, std::uint32_t (&fileLength)[32]) {
    m.samples = {};
    for (int s = 1; s <= m.sampleCount; ++s) {
        const std::uint8_t* p = h + 20 + 30 * (s - 1);
        ModSample& sample = m.samples[s];
        std::memcpy(sample.name.data(), p, 22);
        fileLength[s] = 2u * word(p + 22);
        sample.length = wordsToBytes(word(p + 22));
        sample.finetune = p[24];
        sample.volume = p[25];
        std::uint32_t loopStart = 2u * word(p + 26), loopLength = 2u * word(p + 28);
        if (loopLength < 3) {
            sample.loopStart = sample.loopEnd = 0;
        } else {
            std::uint32_t loopEnd = std::min<std::uint32_t>(loopStart + loopLength, sample.length);
            sample.loopStart = static_cast<std::uint16_t>(std::min<std::uint32_t>(loopStart, sample.length));
            sample.loopEnd = static_cast<std::uint16_t>(loopEnd);
            if (sample.loopEnd <= sample.loopStart) sample.loopStart = sample.loopEnd = 0;
        }
    }
}

// Reads up to count bytes; what the file does not have reads as zero.
void readOrZero(dos::FileHandle f, std::uint8_t* buffer, std::size_t count) {
    std::size_t got = 0;
    dos::readFile(f, buffer, count, got);
    std::fill(buffer + got, buffer + count, 0);
}

void releasePatterns(ModModule& m, int count) {
    for (int p = count - 1; p >= 0; --p) {
        dos::release(m.patterns[p], kPatternBlockBytes);
        m.patterns[p] = nullptr;
    }
}

void convertPattern(const ModModule& m, const std::uint8_t* raw, PatternBlock& block) {
    for (int row = 0; row < 64; ++row)
        for (int c = 0; c < m.channelCount; ++c) {
            const std::uint8_t* b = raw + 4 * (row * m.channelCount + c);
            auto period = static_cast<std::uint16_t>(((b[0] & 0x0F) << 8) | b[1]);
            std::uint8_t* cell = block.bytes + 48 * row + 6 * c;
            cell[0] = static_cast<std::uint8_t>(period);
            cell[1] = static_cast<std::uint8_t>(period >> 8);
            cell[2] = noteIndexOf(period);
            cell[3] = static_cast<std::uint8_t>((b[0] & 0xF0) | (b[2] >> 4));
            cell[4] = b[2] & 0x0F;
            cell[5] = b[3];
        }
}

void uploadSlot(ModModule& m, dos::FileHandle f, int s, std::uint32_t inFile) {
    ModSample& sample = m.samples[s];
    pokeCardMemory(m.cardWritePointer++, 0);
    pokeCardMemory(m.cardWritePointer++, 0);
    std::uint32_t end = m.cardWritePointer + sample.length, limit = m.cardBankBase + kBankBytes;
    if (limit < end && limit > m.cardWritePointer) m.cardBankBase = m.cardWritePointer = limit;
    sample.cardAddress = m.cardWritePointer;
    if (sample.length == 0) return;
    for (std::uint32_t left = sample.length; left > 0;) {
        std::uint32_t n = std::min<std::uint32_t>(left, sizeof transfer);
        readOrZero(f, transfer, n);
        uploadBytes(transfer, m.cardWritePointer, n);
        m.cardWritePointer += n;
        left -= n;
    }
    // A sample cut to fit the 16-bit length: skip the rest of its bytes.
    for (std::uint32_t skip = inFile - sample.length; skip > 0;) {
        std::uint32_t n = std::min<std::uint32_t>(skip, sizeof transfer);
        readOrZero(f, transfer, n);
        skip -= n;
    }
    if (sample.looped()) {
        std::uint8_t first = peekCardMemory(sample.cardAddress + sample.loopStart);
        pokeCardMemory(m.cardWritePointer, first);
        pokeCardMemory(sample.cardAddress + sample.loopEnd + 1, first);
        ++m.cardWritePointer;
    }
}

}  // namespace

PatternCell patternCell(const PatternBlock& block, int row, int channel) {
    const std::uint8_t* c = block.bytes + 48 * row + 6 * channel;
    return {static_cast<std::uint16_t>(c[0] | (c[1] << 8)), c[2], c[3], c[4], c[5]};
}

std::uint16_t loadModule(std::string_view fileName, bool announce) {
    ModModule& m = modModule;
    m.loadError = loadError::None;
    m.cardBankBase = 0;
    dos::FileHandle f = -1;
    std::size_t got = 0;
    if (dos::openFile(fileName, dos::Access::Read, f) != 0) return m.loadError = loadError::Unreadable;
    if (dos::readFile(f, transfer, kHeaderBytes, got) != 0 || got < kHeaderBytes) {
        dos::closeFile(f);
        return m.loadError = loadError::Unreadable;
    }
    m.title.assign(reinterpret_cast<const char*>(transfer), 20);
    m.sampleCount = 31;
    std::string_view tag(reinterpret_cast<const char*>(transfer + 1080), 4);
    if (tag == "M.K." || tag == "M!K!") m.channelCount = 4;
    else if (tag == "6CHN") m.channelCount = 6;
    else if (tag == "8CHN") m.channelCount = 8;
    else if (tag == "12CH") m.channelCount = 12;
    else {
        m.sampleCount = 15;
        m.channelCount = 4;
    }
    if (m.channelCount > 8) {
        dos::closeFile(f);
        return m.loadError = loadError::TooManyChannels;
    }
    const std::uint8_t* orders = transfer + (m.sampleCount == 15 ? 472 : 952);
    m.songLength = transfer[m.sampleCount == 15 ? 470 : 950];
    std::copy_n(orders, 128, m.orderTable.begin());
    if (m.sampleCount == 15) dos::seekFile(f, 600);
    std::uint32_t fileLength[32] = {};
    readHeader(m, transfer, fileLength);

    std::uint8_t largest = *std::max_element(m.orderTable.begin(), m.orderTable.begin() + 128);
    if (largest >= 128) {
        dos::closeFile(f);
        return m.loadError = loadError::Unreadable;
    }
    m.patternCount = static_cast<std::uint16_t>(largest + 1);
    for (int p = 0; p < m.patternCount; ++p) {
        if (dos::largestFreeBlock() < static_cast<std::int32_t>(kPatternBlockBytes)) {
            releasePatterns(m, p);
            m.patternCount = 0;
            dos::closeFile(f);
            return m.loadError = loadError::NoHeap;
        }
        m.patterns[p] = static_cast<PatternBlock*>(dos::allocate(kPatternBlockBytes));
        readOrZero(f, transfer, 256u * m.channelCount);
        convertPattern(m, transfer, *m.patterns[p]);
    }
    for (int s = 0; s < 32; ++s) uploadSlot(m, f, s, s <= m.sampleCount ? fileLength[s] : 0);
    if (announce) platform::console::lineEnd();
    dos::closeFile(f);
    return m.loadError;
}

void freeModule() {
    ModModule& m = modModule;
    releasePatterns(m, m.patternCount);
    m.patternCount = 0;
    m.cardWritePointer = 16;
    m.cardBankBase = 0;
    m.samples = {};
}

void clearModule() {
    ModModule& m = modModule;
    m.orderTable = {};
    m.samples = {};
    m.patterns = {};
    m.patternCount = 0;
    for (std::uint32_t a = 0; a < 32; ++a) pokeCardMemory(a, 0);
    m.cardWritePointer = 16;
    m.cardBankBase = 0;
    computeFrequencyTable();
}

std::uint8_t songLength() { return modModule.songLength; }

}  // namespace sound

/*
 * Loads a MOD file into modModule: header first, then the patterns into heap blocks, then the
 * sample data into card memory, in the order the file holds them, because it is read straight
 * through. A refused load releases the blocks it took, leaves an empty module and records the
 * reason, which loadErrorText puts into words. freeModule belongs before the next load: it
 * releases the old blocks and puts the card write pointer back, which a successful load does not
 * do itself.
 */
#include "sound/module.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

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
// Shared by every stage of a load: header, then raw patterns (at most 2,048 bytes, for 8
// channels), then pieces of sample data. The header is gone once the patterns are read.
std::uint8_t transfer[4096];

// MOD words are stored high byte first: 01h ACh reads as 428.
std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Words to a 16-bit byte count; samples of 32,768 words or more are cut to
// the largest even count that fits.
std::uint16_t wordsToBytes(std::uint16_t words) { return static_cast<std::uint16_t>(std::min(2u * words, 65534u)); }

// Sample records are 30 bytes each from offset 20 and are numbered from 1, so slot 0 stays empty.
// fileLength keeps the uncut byte count, which uploadSlot needs to find the next sample in the
// file. sampleCount must be set before the call.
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
        // Loop lengths of 0 or 1 word mean no loop.
        if (loopLength < 3) {
            sample.loopStart = sample.loopEnd = 0;
        } else {
            // Both ends are cut to the sample: a loop of 200 to 300 in a sample of 250 bytes
            // becomes 200 to 250. One that starts at or past the end collapses to nothing and is
            // dropped.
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

// Releases the blocks in reverse order of allocation; count must be the number really allocated.
void releasePatterns(ModModule& m, int count) {
    for (int p = count - 1; p >= 0; --p) {
        dos::release(m.patterns[p], kPatternBlockBytes);
        m.patterns[p] = nullptr;
    }
}

// Turns 4-byte file cells into 6-byte ones. The bytes 01 AC 1C 20 hold period 1ACh (428), sample
// 1, effect Ch and parameter 20h; the sample number is split over the high halves of bytes 0 and
// 2. A row takes 48 bytes whatever the channel count, and the slots past channelCount are not
// written.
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
    // A sample that would run across the end of the current 256 KiB bank moves to the start of the
    // next. With the bank at 0, the pointer at 3FF00h and a length of 1000h, the end would be
    // 40F00h, so the sample goes to 40000h.
    std::uint32_t end = m.cardWritePointer + sample.length, limit = m.cardBankBase + kBankBytes;
    if (limit < end && limit > m.cardWritePointer) m.cardBankBase = m.cardWritePointer = limit;
    sample.cardAddress = m.cardWritePointer;
    // A length of 0 comes only from a word count of 0, so there is nothing to skip in the file
    // either.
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
        // For 40,000 words the file holds 80,000 bytes; 65,534 were uploaded and 14,466 are read
        // and dropped here. Otherwise the next sample would start in the middle of this one.
        std::uint32_t n = std::min<std::uint32_t>(skip, sizeof transfer);
        readOrZero(f, transfer, n);
        skip -= n;
    }
    if (sample.looped()) {
        // Read back from the card because the transfer buffer by now holds only the last piece
        // read.
        std::uint8_t first = peekCardMemory(sample.cardAddress + sample.loopStart);
        pokeCardMemory(m.cardWritePointer, first);
        pokeCardMemory(sample.cardAddress + sample.loopEnd + 1, first);
        ++m.cardWritePointer;
    }
}

}  // namespace

// The inverse of the layout convertPattern writes, with the period stored low byte first.
PatternCell patternCell(const PatternBlock& block, int row, int channel) {
    const std::uint8_t* c = block.bytes + 48 * row + 6 * channel;
    return {static_cast<std::uint16_t>(c[0] | (c[1] << 8)), c[2], c[3], c[4], c[5]};
}

namespace {

struct Format {
    std::uint8_t channels;
    bool played;  // false: another tracker's layout or channel count, refused
};

// The tag at 1080. Four-channel tags play as M.K.; the tags of formats this
// player does not play are refused rather than read as 15-sample modules.
bool formatOf(std::string_view tag, Format& format) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Oktalyzer's and Octalyser's tags are laid out as 8CHN is; FLT8 keeps a pattern as two of 4 channels.
    const std::pair<std::string_view, Format> kTags[] = {
        {"M.K.", {4, true}}, {"M!K!", {4, true}}, {"FLT4", {4, true}}, {"4CHN", {4, true}}, {"6CHN", {6, true}},
        {"8CHN", {8, true}}, {"OCTA", {8, true}}, {"OKTA", {8, true}}, {"CD81", {8, true}}, {"FLT8", {8, false}}};
    // Exact tags come first, so the digit rules below see only tags not listed here. "12CH" gives
    // 12 channels, not played; "5CHN" gives 5, not played. An unknown tag returns false and leaves
    // the caller's format alone, which then stands for a 15-sample module of 4 channels.
    for (const auto& [name, known] : kTags)
        if (tag == name) return format = known, true;
    if (digit(tag[0]) && tag.substr(1) == "CHN")
        format = {static_cast<std::uint8_t>(tag[0] - '0'), false};
    else if (digit(tag[0]) && digit(tag[1]) && (tag.substr(2) == "CH" || tag.substr(2) == "CN"))
        format = {static_cast<std::uint8_t>(10 * (tag[0] - '0') + tag[1] - '0'), false};
    else
        return false;
    return true;
}

std::vector<std::string> reported;  // files whose refusal was said this run

// The state after a refusal: nothing to play and nothing to read past.
void emptyModule(ModModule& m) {
    // Drops the pattern pointers without releasing them, so the blocks have to be released first.
    // The load error and the reason are not touched.
    m.title.clear();
    m.channelCount = 0;
    m.sampleCount = 0;
    m.songLength = 0;
    m.orderTable = {};
    m.samples = {};
    m.patterns = {};
    m.patternCount = 0;
}

std::uint16_t refuse(ModModule& m, dos::FileHandle f, std::uint16_t code, LoadRefusal why, std::string_view fileName,
                     bool announce) {
    if (f >= 0) dos::closeFile(f);
    // Must come before emptyModule, which clears both the pointers and the count this depends on.
    releasePatterns(m, m.patternCount);
    emptyModule(m);
    m.loadError = code;
    m.refusal = why;
    if (announce) {
        // Once a run for each file and reason: the menu loads "Tp2.mod" again on every visit.
        std::string key(fileName);
        // The name is compared in lower case, so "A.MOD" and "a.mod" share one message, while a
        // new reason for the same file is reported again.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        key += ": " + loadErrorText();
        if (std::find(reported.begin(), reported.end(), key) == reported.end()) {
            reported.push_back(key);
            std::string line = std::string(fileName) + ": " + loadErrorText() + "; the game plays on without it\n";
            dos::writeStandardError(line);
        }
    }
    return code;
}

// 1084 -> "1,084".
std::string grouped(std::uint32_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

std::uint16_t loadModule(std::string_view fileName, bool announce, std::uint32_t keepFree) {
    ModModule& m = modModule;
    m.loadError = loadError::None;
    m.refusal = {};
    m.cardBankBase = 0;
    dos::FileHandle f = -1;
    std::size_t got = 0;
    // Every refusal leaves through here. The tag is copied from the header in the transfer buffer,
    // so it is meaningful only for refusals made before the patterns are read.
    auto fail = [&](std::uint16_t code, Refusal cause, std::uint32_t value = 0) {
        LoadRefusal why{cause, value, {}};
        std::copy_n(transfer + 1080, 4, why.tag.begin());
        return refuse(m, f, code, why, fileName, announce);
    };
    // Cleared so that a file that cannot be opened reports a zero tag, not bytes of an earlier
    // load.
    std::fill_n(transfer, kHeaderBytes, 0);
    if (int e = dos::openFile(fileName, dos::Access::Read, f); e != 0) {
        // Tells refuse that there is no file to close.
        f = -1;
        return fail(
            loadError::Unreadable,
            e == dos::error::FileNotFound || e == dos::error::PathNotFound ? Refusal::NotFound : Refusal::NotReadable,
            static_cast<std::uint32_t>(e));
    }
    if (int e = dos::readFile(f, transfer, kHeaderBytes, got); e != 0)
        return fail(loadError::Unreadable, Refusal::NotReadable, static_cast<std::uint32_t>(e));
    if (got < kHeaderBytes) return fail(loadError::Unreadable, Refusal::ShortHeader, static_cast<std::uint32_t>(got));
    Format format{4, true};
    bool tagged = formatOf(std::string_view(reinterpret_cast<const char*>(transfer + 1080), 4), format);
    // Checked before the layout, so a 12-channel file is refused for its count; other unplayed
    // formats fall through to the next line.
    if (format.channels > 8) return fail(loadError::TooManyChannels, Refusal::TooManyChannels, format.channels);
    if (!format.played) return fail(loadError::TooManyChannels, Refusal::OtherLayout, format.channels);
    m.title.assign(reinterpret_cast<const char*>(transfer), 20);
    m.sampleCount = tagged ? 31 : 15;
    m.channelCount = format.channels;
    // The offsets follow from the records: 20 + 31 x 30 = 950 for the song length and 952 for the
    // orders, or 20 + 15 x 30 = 470 and 472.
    const std::uint8_t* orders = transfer + (m.sampleCount == 15 ? 472 : 952);
    m.songLength = transfer[m.sampleCount == 15 ? 470 : 950];
    std::copy_n(orders, 128, m.orderTable.begin());
    // The 1,084 bytes read run past a 15-sample header, which ends at 472 + 128 = 600, where its
    // patterns begin.
    if (m.sampleCount == 15) dos::seekFile(f, 600);
    std::uint32_t fileLength[32] = {};
    readHeader(m, transfer, fileLength);

    // All 128 entries count, not just those within the song length, because the sample data starts
    // after the last stored pattern. A largest entry of 12 means 13 patterns, so with 4 channels
    // and 31 samples the data starts at 1,084 + 13 x 1,024 = 14,396.
    std::uint8_t largest = *std::max_element(m.orderTable.begin(), m.orderTable.begin() + 128);
    if (largest >= 128) return fail(loadError::Unreadable, Refusal::OrderEntry, largest);
    const std::uint16_t patterns = static_cast<std::uint16_t>(largest + 1);
    m.patternCount = 0;
    for (int p = 0; p < patterns; ++p) {
        if (dos::largestFreeBlock() < static_cast<std::int32_t>(kPatternBlockBytes))
            return fail(loadError::NoHeap, Refusal::NoMemory, patterns);
        m.patterns[p] = static_cast<PatternBlock*>(dos::allocate(kPatternBlockBytes));
        // Raised with each allocation, so a refusal part of the way through releases exactly the
        // blocks taken so far.
        m.patternCount = static_cast<std::uint16_t>(p + 1);
        readOrZero(f, transfer, 256u * m.channelCount);
        convertPattern(m, transfer, *m.patterns[p]);
    }
    // The blocks the screen takes after the load fit in one free block of their total.
    if (keepFree > 0 && dos::largestFreeBlock() < static_cast<std::int64_t>(keepFree))
        return fail(loadError::NoHeap, Refusal::NoMemory, patterns);
    // Slot 0 and the slots past sampleCount go through as empty samples, which read nothing from
    // the file but still get a card address.
    for (int s = 0; s < 32; ++s) uploadSlot(m, f, s, s <= m.sampleCount ? fileLength[s] : 0);
    if (announce) platform::console::lineEnd();
    dos::closeFile(f);
    return m.loadError;
}

std::string loadErrorText() {
    const LoadRefusal& r = modModule.refusal;
    std::string tag;
    // Characters that cannot be printed show as question marks.
    for (char c : r.tag) tag += c >= 0x20 && c < 0x7F ? c : '?';
    switch (r.cause) {
        case Refusal::None: return {};
        case Refusal::NotFound: return "no such file";
        case Refusal::NotReadable:
            return r.value == dos::error::AccessDenied ? "cannot be read (a folder, or no permission to read it)"
                                                       : "cannot be read (DOS error " + std::to_string(r.value) + ")";
        case Refusal::ShortHeader:
            return "not a MOD file: " + grouped(r.value) + (r.value == 1 ? " byte" : " bytes") +
                   ", shorter than a MOD header of 1,084";
        case Refusal::TooManyChannels:
            return "a " + std::to_string(r.value) + "-channel module: at most 8 channels are played";
        case Refusal::OtherLayout:
            if (r.value == 8)
                return "an 8-channel module of another tracker (\"" + tag +
                       "\"): its patterns are stored as pairs of 4 channels, a layout not played";
            return "a " + std::to_string(r.value) + "-channel module: only 4, 6 or 8 channels are played";
        case Refusal::OrderEntry: return "not a MOD file: an order entry is " + std::to_string(r.value) + ", above 127";
        case Refusal::NoMemory:
            return "not enough memory for its patterns (" + std::to_string(r.value) + " of 3,072 bytes each)";
    }
    return {};
}

// With the write pointer back at 16, the next module overwrites this one's samples on the card.
// The order table stays, but with a pattern count of 0 currentPattern finds nothing to play.
void freeModule() {
    ModModule& m = modModule;
    releasePatterns(m, m.patternCount);
    m.patternCount = 0;
    m.cardWritePointer = 16;
    m.cardBankBase = 0;
    m.samples = {};
}

// Forgets the pattern blocks without releasing them; freeModule is what returns them to the heap.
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

void resetModModule() {
    modModule = ModModule{};
    reported.clear();
}

}  // namespace sound

/*
 * Lays out a module in file order: a 1084-byte header filled in by offset, then the patterns and
 * the sample bytes appended to it. The header has the title at 0, 31 records of 30 bytes from 20,
 * the order count at 950, the order table from 952 and the tag at 1080. It relies on what
 * parseSong has checked: 1 to 128 order entries, naming patterns that exist.
 */
#include "tools/generators/modgen/mod_writer.h"

#include <algorithm>
#include <cstring>

namespace modgen {

namespace {

void putWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);  // big-endian, as the Amiga wrote it
    out[at + 1] = static_cast<std::uint8_t>(value);
}

// Longer text is cut at size; shorter text is padded by the zeros already in the buffer.
void putText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text, std::size_t size) {
    std::memcpy(out.data() + at, text.data(), std::min(text.size(), size));
}

}  // namespace

std::vector<std::uint8_t> writeMod(const Song& song, const std::array<SampleData, kSlots>& samples) {
    std::vector<std::uint8_t> out(1084, 0);
    putText(out, 0, song.title, 20);
    for (int s = 0; s < kSlots; ++s) {
        const SampleData& data = samples[s];
        std::size_t at = 20 + 30 * static_cast<std::size_t>(s);
        for (const Instrument& i : song.instruments)
            if (i.slot == s + 1) putText(out, at, i.name, 22);
        putWord(out, at + 22, static_cast<std::uint32_t>(data.bytes.size() / 2));
        out[at + 24] = 0;  // finetune 0: the notes are the table's first row
        out[at + 25] = data.volume;
        putWord(out, at + 26, data.loopLength ? data.loopStart / 2 : 0);
        // Lengths and offsets count 2-byte words. A sample without a loop gets start 0 and length
        // 1.
        putWord(out, at + 28, data.loopLength ? data.loopLength / 2 : 1);
    }
    out[950] = static_cast<std::uint8_t>(song.order.size());
    out[951] = 127;
    for (std::size_t i = 0; i < song.order.size(); ++i) out[952 + i] = static_cast<std::uint8_t>(song.order[i]);
    std::memcpy(out.data() + 1080, "M.K.", 4);
    // Readers take the pattern count from the highest order entry, so the patterns below it are
    // written even if unused, and those above it are dropped.
    int highest = *std::max_element(song.order.begin(), song.order.end());
    for (int p = 0; p <= highest; ++p) {
        for (const auto& row : song.patterns[static_cast<std::size_t>(p)].rows) {
            for (const Cell& c : row) {
                // The sample number is split around the 12-bit period: period 214 (0x0D6), sample
                // 1, effect C, param 0x40 give 00 D6 1C 40.
                out.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | (c.period >> 8)));
                out.push_back(static_cast<std::uint8_t>(c.period));
                out.push_back(static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | c.effect));
                out.push_back(c.param);
            }
        }
    }
    for (const SampleData& data : samples)
        for (std::int8_t b : data.bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

}  // namespace modgen

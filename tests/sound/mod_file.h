// A MOD file built in a test, a few cells at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A module built in the test: 31-sample "M.K." unless told otherwise.
struct ModFile {
    std::string bytes = std::string(1084, '\0');
    std::vector<std::string> patterns;
    std::vector<std::string> sampleData;

    // The tag must have exactly four characters, or everything behind it shifts. It does not set
    // the row width: a tag for 8 channels needs channels = 8 as well.
    explicit ModFile(const char* tag = "M.K.", int channels = 4) {
        bytes.replace(1080, 4, tag);
        this->channels = channels;
    }
    int channels;
    // Words are stored high byte first.
    void setWord(std::size_t at, std::uint16_t v) {
        bytes[at] = static_cast<char>(v >> 8);
        bytes[at + 1] = static_cast<char>(v & 0xFF);
    }
    // Samples count from 1, and lengths are in words. The data follows i * 7 + s, so a test can
    // tell which byte of which sample it reads.
    void sample(int s, std::uint16_t words, std::uint16_t loopStart = 0, std::uint16_t loopLength = 0,
                std::uint8_t volume = 64) {
        std::size_t at = 20 + 30 * (s - 1);
        setWord(at + 22, words);
        bytes[at + 25] = static_cast<char>(volume);
        setWord(at + 26, loopStart);
        setWord(at + 28, loopLength);
        if (static_cast<int>(sampleData.size()) < s) sampleData.resize(s);
        std::string data(2u * words, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + s);
        sampleData[s - 1] = data;
    }
    void song(std::initializer_list<int> order, int length) {
        bytes[950] = static_cast<char>(length);
        int i = 0;
        for (int o : order) bytes[952 + i++] = static_cast<char>(o);
    }
    // The period takes 12 bits, and the sample number is split around it. Period 430 with sample
    // 17, effect 0xF and parameter 6 becomes 11 AE 1F 06. The effect must stay below 16, or it
    // spills into the sample number.
    void cell(int pattern, int row, int channel, std::uint16_t period, std::uint8_t sampleNo, std::uint8_t effect = 0,
              std::uint8_t param = 0) {
        if (static_cast<int>(patterns.size()) <= pattern)
            patterns.resize(pattern + 1, std::string(256u * channels, '\0'));
        std::size_t at = 4u * (row * channels + channel);
        std::string& p = patterns[pattern];
        p[at] = static_cast<char>((sampleNo & 0xF0) | (period >> 8));
        p[at + 1] = static_cast<char>(period & 0xFF);
        p[at + 2] = static_cast<char>(((sampleNo & 0x0F) << 4) | effect);
        p[at + 3] = static_cast<char>(param);
    }
    // Patterns never written come out empty, and those at or above patternCount are left out, so
    // the count should match the order table.
    std::string file(int patternCount) const {
        std::string out = bytes;
        for (int p = 0; p < patternCount; ++p)
            out += p < static_cast<int>(patterns.size()) ? patterns[p] : std::string(256u * channels, '\0');
        for (const auto& d : sampleData) out += d;
        return out;
    }
};

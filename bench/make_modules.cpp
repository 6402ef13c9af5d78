// Writes the modules the render benchmark plays: busy songs that keep every
// channel sounding, with looped samples and the common effects.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "hosts/session/exit_status.h"
#include "tests/sound/mod_file.h"

namespace status = hosts::session::exit_status;

namespace {

// A sample of `words` words: a saw, square or soft sine, looped whole.
void waveSample(ModFile& m, int s, int words, int kind) {
    m.sample(s, static_cast<std::uint16_t>(words), 0, static_cast<std::uint16_t>(words), 48);
    std::string& d = m.sampleData[s - 1];
    for (std::size_t i = 0; i < d.size(); ++i) {
        // One cycle spans the whole sample, t running from 0 to just under 1, so the loop wraps
        // exactly where the wave repeats.
        double t = double(i) / d.size();
        double v = kind == 0 ? 2 * t - 1 : kind == 1 ? (t < 0.5 ? 0.8 : -0.8) : std::sin(6.2831853 * t);
        // v stays within -1 to 1, so the result stays within -100 to 100 and fits a signed byte;
        // the square gives 80 and -80.
        d[i] = static_cast<char>(static_cast<int>(v * 100));
    }
}

std::string song(int channels, int patterns, bool effects) {
    // Any count other than 6 or 8 gets the four-channel tag, so pass only 4, 6 or 8.
    const char* tag = channels == 8 ? "8CHN" : channels == 6 ? "6CHN" : "M.K.";
    ModFile m(tag, channels);
    std::initializer_list<int> none = {};
    m.song(none, patterns);
    // The MOD order table starts at byte 952 and has 128 entries, which limits patterns; position
    // p plays pattern p.
    for (int p = 0; p < patterns; ++p) m.bytes[952 + p] = static_cast<char>(p);
    for (int s = 1; s <= 8; ++s) waveSample(m, s, 256 + 128 * s, s % 3);
    static const std::uint16_t notes[] = {428, 381, 339, 320, 285, 254, 226, 214, 190, 170};
    for (int p = 0; p < patterns; ++p)
        for (int row = 0; row < 64; ++row)
            for (int c = 0; c < channels; ++c) {
                // Odd channels halve the period and so sound an octave higher: pattern 0, row 1,
                // channel 1 picks index 8, and 190 becomes 95.
                std::uint16_t period = notes[(row * 3 + c * 5 + p) % 10] >> (c % 2);
                std::uint8_t fx = 0, param = 0;
                if (effects) {
                    const std::uint8_t list[][2] = {{0x4, 0x46}, {0xA, 0x02}, {0x0, 0x47},
                                                    {0x1, 0x02}, {0x3, 0x10}, {0x6, 0x01}};
                    fx = list[(row + c) % 6][0];
                    param = list[(row + c) % 6][1];
                }
                // Without effects only even rows get a cell. The sample number stays within 1 to 8
                // and moves on every 8 rows: channel 7 at row 16 gets sample 2.
                if (row % 2 == 0 || effects)
                    m.cell(p, row, c, period, static_cast<std::uint8_t>(1 + (c + row / 8) % 8), fx, param);
            }
    return m.file(patterns);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_modules DIR\n", stderr);
        return status::Usage;
    }
    std::string dir = argv[1];
    std::ofstream(dir + "/busy4.mod", std::ios::binary) << song(4, 64, false);
    std::ofstream(dir + "/busy8.mod", std::ios::binary) << song(8, 64, false);
    std::ofstream(dir + "/effects4.mod", std::ios::binary) << song(4, 64, true);
    return status::Ok;
}

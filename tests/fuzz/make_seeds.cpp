// Writes the fuzzer's seed corpus: a few small modules that play, and the
// hostile files the loader refuses or that once stopped the program.
#include <cstdio>
#include <fstream>
#include <string>

#include "hosts/session/exit_status.h"
#include "tests/sound/mod_file.h"

namespace status = hosts::session::exit_status;

int main(int argc, char** argv) {
    if (argc != 2) return status::Usage;
    std::string dir = argv[1];
    auto save = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    };
    ModFile plain;
    plain.song({0}, 1);
    plain.sample(1, 64, 0, 64, 40);
    plain.cell(0, 0, 0, 428, 1);
    save("plain.mod", plain.file(1));
    ModFile effects;
    effects.song({0, 1, 0}, 3);
    effects.sample(1, 100, 10, 50, 64);
    effects.sample(2, 30);
    const std::uint8_t fx[][2] = {{0x0, 0x37}, {0x1, 3},    {0x2, 3},    {0x3, 8},    {0x4, 0x46}, {0x5, 0x02},
                                  {0x6, 0x20}, {0x9, 1},    {0xA, 0x0F}, {0xB, 1},    {0xC, 70},   {0xD, 0x10},
                                  {0xE, 0x93}, {0xE, 0xC2}, {0xE, 0xD2}, {0xE, 0x52}, {0xF, 2},    {0xF, 0x90}};
    int row = 0;
    for (const auto& e : fx)
        effects.cell(row / 64, row % 64, row % 4, row % 3 ? 320 : 0, static_cast<std::uint8_t>(row % 3), e[0], e[1]),
            row += 3;
    save("effects.mod", effects.file(2));
    ModFile six("6CHN", 6);
    six.song({0}, 1);
    six.sample(1, 20, 0, 20);
    six.cell(0, 5, 5, 214, 1);
    save("six.mod", six.file(1));
    save("short.mod", plain.file(1).substr(0, 1100));

    // Tags refused (the player used to walk 12 channels of its 8 after "12CH")
    // and four-channel tags that play as M.K.
    for (const char* tag : {"12CH", "16CH", "32CH", "FLT8", "OCTA", "CD81", "5CHN", "FLT4", "4CHN"}) {
        ModFile m(tag);
        m.song({0}, 1);
        m.sample(1, 64, 0, 64, 40);
        m.cell(0, 0, 0, 428, 1, 0x4, 0x46);
        save((std::string("tag-") + tag + ".mod").c_str(), m.file(1));
    }
    save("header-cut.mod", plain.file(1).substr(0, 1083));
    ModFile order;
    order.song({0}, 1);
    order.bytes[952 + 90] = static_cast<char>(131);
    save("order-131.mod", order.file(1));
    // Bare headers whose songs name many patterns (cut: they read as zeros).
    for (int patterns : {20, 40, 128}) {
        ModFile bare;
        bare.song({0}, 1);
        bare.bytes[952 + 127] = static_cast<char>(patterns - 1);
        save(("patterns-" + std::to_string(patterns) + ".mod").c_str(), bare.bytes);
    }
    // Jumps to positions past the pattern count, and past the song's end.
    ModFile jumps;
    jumps.song({}, 24);
    for (int i = 0; i < 24; ++i) jumps.bytes[952 + i] = static_cast<char>(i % 20);
    jumps.sample(1, 50, 0, 50, 50);
    jumps.cell(0, 0, 0, 428, 1, 0xF, 1);
    jumps.cell(3, 4, 1, 0, 0, 0xB, 0x14);
    jumps.cell(19, 2, 2, 214, 1, 0xB, 0x30);
    save("jumps.mod", jumps.file(20));
    return status::Ok;
}

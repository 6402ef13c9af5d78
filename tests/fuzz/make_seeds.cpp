// Writes a few small, valid modules as the fuzzer's seed corpus.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/sound/mod_file.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    std::string dir = argv[1];
    auto save = [&](const char* name, const std::string& bytes) { std::ofstream(dir + "/" + name, std::ios::binary) << bytes; };
    ModFile plain;
    plain.song({0}, 1);
    plain.sample(1, 64, 0, 64, 40);
    plain.cell(0, 0, 0, 428, 1);
    save("plain.mod", plain.file(1));
    ModFile effects;
    effects.song({0, 1, 0}, 3);
    effects.sample(1, 100, 10, 50, 64);
    effects.sample(2, 30);
    const std::uint8_t fx[][2] = {{0x0, 0x37}, {0x1, 3}, {0x2, 3}, {0x3, 8}, {0x4, 0x46}, {0x5, 0x02}, {0x6, 0x20},
                                  {0x9, 1},    {0xA, 0x0F}, {0xB, 1}, {0xC, 70}, {0xD, 0x10}, {0xE, 0x93}, {0xE, 0xC2},
                                  {0xE, 0xD2}, {0xE, 0x52}, {0xF, 2}, {0xF, 0x90}};
    int row = 0;
    for (const auto& e : fx) effects.cell(row / 64, row % 64, row % 4, row % 3 ? 320 : 0, static_cast<std::uint8_t>(row % 3), e[0], e[1]), row += 3;
    save("effects.mod", effects.file(2));
    ModFile six("6CHN", 6);
    six.song({0}, 1);
    six.sample(1, 20, 0, 20);
    six.cell(0, 5, 5, 214, 1);
    save("six.mod", six.file(1));
    save("short.mod", plain.file(1).substr(0, 1100));
    return 0;
}

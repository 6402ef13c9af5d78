// plumpedal-showdump: prints a text-mode display dump of plumpedal-headless
// on a terminal, in its colours.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "hosts/session/exit_status.h"
#include "platform/cp865.h"

namespace status = hosts::session::exit_status;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: plumpedal-showdump DUMP\n", stderr);
        return status::Usage;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string dump{std::istreambuf_iterator<char>(in), {}};
    // A dump is the byte 0x03, 768 bytes skipped here, and 80 * 25 cells of two bytes, 4769 in
    // all. The size is tested first, so dump[0] is not read from an empty file.
    if (dump.size() != 1 + 768 + 4000 || dump[0] != 0x03) {
        std::fprintf(stderr, "plumpedal-showdump: %s is not a text-mode dump\n", argv[1]);
        return status::Failure;
    }
    // Text colour index -> ANSI colour (the PC's order is blue-green-red).
    static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const char* cells = dump.data() + 769;
    // Trailing rows of spaces are left out, whatever their colours; a blank dump still prints one
    // row.
    int lastRow = 0;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            if (cells[(r * 80 + c) * 2] != ' ') lastRow = r;
    for (int r = 0; r <= lastRow; ++r) {
        for (int c = 0; c < 80; ++c) {
            auto attr = static_cast<unsigned char>(cells[(r * 80 + c) * 2 + 1]);
            int fg = attr & 7, bg = (attr >> 4) & 7;
            // Attribute 0x1E has foreground 6, the bright bit and background 1, giving 1;33;44.
            // Code 22 is needed because bold would otherwise carry over from the cell before.
            std::printf("\x1b[%d;%d;%dm", (attr & 8) ? 1 : 22, 30 + ansi[fg], 40 + ansi[bg]);
            std::fputs(platform::cp865ToUtf8(std::string(1, cells[(r * 80 + c) * 2])).c_str(), stdout);
        }
        // Resets before the newline so the last background doesn't spill onto the next line.
        std::puts("\x1b[0m");
    }
    return status::Ok;
}

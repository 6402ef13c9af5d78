// Small helpers the unit tests share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/surface.h"
#include "platform/dos.h"

// A zeroed 64 KiB block to draw into.
struct Block {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(graphics::kSurfaceBytes, 0);
    graphics::Surface s() { return bytes.data(); }
    int count(std::uint8_t colour) const { return static_cast<int>(std::count(bytes.begin(), bytes.end(), colour)); }
    std::uint8_t at(int x, int y) const { return bytes[(x + 320 * y) % 65536]; }
};

// The exit code a call stops the program with, 0 when it returns.
template <typename F>
int stopCode(F&& f) {
    try {
        f();
    } catch (const platform::dos::ProgramExit& e) {
        return e.code;
    }
    return 0;
}

// libFuzzer target: any bytes as a ghost, read with every cap, written
// back and read again. What the reader takes, the writer must write so that
// it reads the same path.
#include <cstdio>
#include <span>

#include "hosts/session/ghost_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hosts::session::GhostPath first;
    try {
        first = hosts::session::readGhost(std::span(data, size));
    } catch (const hosts::session::GhostError&) {
        return 0;
    }
    std::vector<std::uint8_t> bytes = hosts::session::ghostBytes(first);
    try {
        if (hosts::session::readGhost(bytes) != first) __builtin_trap();
    } catch (const hosts::session::GhostError& e) {
        std::fprintf(stderr, "written back, it no longer reads: %s\n", e.message.c_str());
        __builtin_trap();
    }
    return 0;
}

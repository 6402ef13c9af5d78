// libFuzzer target: any text as a headless key script.
#include <sstream>

#include "hosts/session/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        auto events = hosts::session::parseScript(in, "fuzz");
        for (std::size_t i = 1; i < events.size(); ++i)
            if (events[i].retrace < events[i - 1].retrace) __builtin_trap();  // delivered in order
    } catch (const hosts::session::ScriptError&) {}
    return 0;
}

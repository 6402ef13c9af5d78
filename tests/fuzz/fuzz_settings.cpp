// libFuzzer target: any text as the window's settings file, read, written
// back as the window writes it and read again: the file it writes reads
// without a warning and gives the same settings.
#include <cstdint>
#include <cstdio>
#include <string>

#include "hosts/window/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    hosts::window::SettingsRead first = hosts::window::parseSettings(text, "fuzz");
    if (first.warnings.size() > text.size() + 1) __builtin_trap();  // one a line at most
    std::string written = hosts::window::formatSettings(first.settings);
    hosts::window::SettingsRead again = hosts::window::parseSettings(written, "again");
    if (!again.warnings.empty()) {
        std::fprintf(stderr, "written back, it warns: %s\n", again.warnings.front().c_str());
        __builtin_trap();
    }
    if (hosts::window::formatSettings(again.settings) != written) __builtin_trap();
    return 0;
}

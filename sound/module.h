// The loaded MOD module. The loader is not built yet: no module is ever
// loaded, so the song is empty and the music silent.
#pragma once

#include <cstdint>
#include <string_view>

namespace sound {

// Reads a module; the result is the load error (0 when it loaded).
int loadModule(std::string_view fileName);
void freeModule();
std::uint8_t songLength();

}  // namespace sound

// Surfaces: 64 KiB planes of palette indices, 320 pixels to a row; offsets
// wrap at 65,536.
#pragma once

#include <cstdint>

namespace graphics {

inline constexpr std::uint32_t kSurfaceBytes = 65536;
// What is asked of the heap for an off-screen surface; the heap's 8-byte
// granules make the block span the full 64 KiB.
inline constexpr std::uint32_t kSurfaceRequest = 65535;

using Surface = std::uint8_t*;

extern Surface ScreenSurface;
extern Surface BackBuffer;
extern Surface WorkBuffer;

// Off-screen surfaces from the DOS heap (run-time error 203 when it has no room).
Surface allocateSurface();
void freeSurface(Surface& surface);

}  // namespace graphics

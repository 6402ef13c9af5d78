// Surfaces: 64 KiB planes of palette indices, 320 pixels to a row. Every
// offset is unsigned 16-bit, so positions off the picture wrap within the
// block; offsets 64,000..65,535 are a margin that is never shown.
#pragma once

#include <cstdint>

namespace graphics {

inline constexpr std::uint32_t kSurfaceBytes = 65536;
inline constexpr std::uint16_t kPictureBytes = 64000;
inline constexpr std::int16_t kRowBytes = 320;
// What is asked of the heap for an off-screen surface; the heap's 8-byte
// granules make the block span the full 64 KiB.
inline constexpr std::uint32_t kSurfaceRequest = 65535;

// The start of a block of 65,536 bytes (source pictures: at least the bytes
// their callers read).
using Surface = std::uint8_t*;

extern Surface ScreenSurface;
extern Surface BackBuffer;
extern Surface WorkBuffer;
// The screen on the VGA's memory, no buffers taken.
void resetSurfaces();

// Off-screen surfaces from the DOS heap (run-time error 203 when it has no room).
Surface allocateSurface();
void freeSurface(Surface& surface);

// Offset arithmetic as the 16-bit machine does it.
constexpr std::uint16_t offset16(long value) { return static_cast<std::uint16_t>(value); }

}  // namespace graphics

/*
 * Holds the shared surface pointers, one on the VGA's memory and two that start null, and takes
 * and gives back heap blocks for surfaces.
 */
#include "graphics/surface.h"

#include "platform/dos.h"
#include "platform/vga.h"

namespace graphics {

Surface ScreenSurface = platform::vga::screenMemory();
Surface BackBuffer = nullptr;
Surface WorkBuffer = nullptr;

void resetSurfaces() {
    ScreenSurface = platform::vga::screenMemory();
    BackBuffer = nullptr;
    WorkBuffer = nullptr;
}

Surface allocateSurface() { return static_cast<Surface>(platform::dos::allocate(kSurfaceRequest)); }

void freeSurface(Surface& surface) {
    // The same size as allocateSurface asked for, 65,535 and not 65,536.
    platform::dos::release(surface, kSurfaceRequest);
    surface = nullptr;
}

}  // namespace graphics

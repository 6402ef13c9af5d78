/*
 * Decodes the PNG in memory with libpng's simplified API, wraps the pixels in an SDL surface and
 * gives that to the window, returning quietly at the first step that fails.
 */
#include "hosts/window/window_icon.h"

#include <png.h>

#include <vector>

namespace hosts::window {

// The 64 x 64 desktop icon's PNG bytes, made by the build from assets/desktop/icons.
extern const unsigned char kWindowIconPng[];
extern const unsigned kWindowIconPngSize;

void setWindowIcon(SDL_Window* window) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, kWindowIconPng, kWindowIconPngSize)) return;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return;
    // The surface borrows the vector's pixels, so they must outlive it; a row takes 4 bytes a
    // pixel, 256 for a width of 64.
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                                           32, static_cast<int>(4 * image.width), SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

}  // namespace hosts::window

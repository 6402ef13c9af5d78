/*
 * Takes the window's display and id from SDL and hands them to XGetGeometry, found at run time;
 * without SDL's X11 driver it just returns false.
 */
#include "hosts/window/x11_size.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

namespace hosts::window {

bool realWindowSize(SDL_Window* window, int& w, int& h) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    // Through the Xlib SDL loaded, as the program has none of its own.
    using GetGeometry =
        int (*)(Display*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    // Looked up once: a null result is kept, and later calls fail too.
    static GetGeometry getGeometry = [] {
        void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        auto f = xlib ? reinterpret_cast<GetGeometry>(dlsym(xlib, "XGetGeometry")) : nullptr;
        if (xlib) dlclose(xlib);  // SDL keeps it loaded
        return f;
    }();
    unsigned long root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!getGeometry ||
        !getGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth))
        return false;
    // The failures above leave the caller's w and h untouched.
    w = static_cast<int>(width);
    h = static_cast<int>(height);
    return w > 0 && h > 0;
#else
    (void)window, (void)w, (void)h;
    return false;
#endif
}

}  // namespace hosts::window

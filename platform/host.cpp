#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void setHost(Host* h) { detail::currentHost = h; }

void noHostAttached() {
    std::fputs("plumpedal: no host attached to the emulated PC\n", stderr);
    std::abort();
}

}  // namespace platform

#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
Host* currentHost = nullptr;
}

void setHost(Host* h) { currentHost = h; }

Host* attachedHost() { return currentHost; }

Host& host() {
    if (!currentHost) {
        std::fputs("plumpedal: no host attached to the emulated PC\n", stderr);
        std::abort();
    }
    return *currentHost;
}

}  // namespace platform

/*
 * Fills the caller's buffer by looping over getrandom; after a throw it may be partly written.
 */
#include "server/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace server {

void randomBytes(void* buffer, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (std::size_t got = 0; got < size;) {
        ssize_t n = getrandom(bytes + got, size - got, 0);
        // got has not moved, so the same stretch is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw RandomError{std::string("no random bytes from the kernel: ") + std::strerror(errno)};
        got += static_cast<std::size_t>(n);
    }
}

}  // namespace server

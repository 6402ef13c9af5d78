/*
 * Hashes bytes with XXH3, piece by piece through Hasher or at once through hashBytes; both give
 * the same text for the same bytes, however they were split.
 */
#include "hosts/session/hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdio>

namespace hosts::session {

namespace {

// High half first, each padded to 16 digits; the 33rd char is the terminator.
Hash hex(XXH128_hash_t h) {
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return text;
}

}  // namespace

Hasher::Hasher() : state_(XXH3_createState()) { XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_)); }
Hasher::~Hasher() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }
void Hasher::add(const void* data, std::size_t bytes) {
    XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, bytes);
}

Hash Hasher::digest() const { return hex(XXH3_128bits_digest(static_cast<XXH3_state_t*>(state_))); }

Hash hashBytes(const void* data, std::size_t bytes) { return hex(XXH3_128bits(data, bytes)); }

}  // namespace hosts::session

// The hash a recording names its files, screens and sound by: 128 bits of
// XXH3, written as 32 hex digits, so that a recording reads the same on
// any machine and a difference of one byte anywhere shows.
#pragma once

#include <cstddef>
#include <string>

namespace hosts::session {

// 128 bits of XXH3, as 32 hex digits.
using Hash = std::string;

// Hashes a stream of bytes.
class Hasher {
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void add(const void* data, std::size_t bytes);
    Hash digest() const;

private:
    void* state_;
};

Hash hashBytes(const void* data, std::size_t bytes);

}  // namespace hosts::session

/*
 * Moves stereo frames between two threads through a fixed ring. The two counters only grow and are
 * reduced modulo kFrames just to index, so their difference is the number of frames waiting, and
 * full and empty can't be confused.
 */
#include "hosts/speakers/sound_ring.h"

#include <algorithm>
#include <cstring>

namespace hosts::speakers {

std::size_t SoundRing::push(const std::int16_t* frames, std::size_t count) {
    std::uint64_t w = written_.load(std::memory_order_relaxed), r = read_.load(std::memory_order_acquire);
    std::size_t room = kFrames - static_cast<std::size_t>(w - r);
    std::size_t n = std::min(count, room);
    for (std::size_t done = 0; done < n;) {
        // A copy that meets the end of the ring goes in two pieces: 10 frames from position 16380
        // are 4 there and 6 at 0.
        std::size_t at = static_cast<std::size_t>((w + done) % kFrames);
        std::size_t piece = std::min(n - done, kFrames - at);
        std::memcpy(&samples_[2 * at], frames + 2 * done, 4 * piece);
        done += piece;
    }
    // Published after the copy, so the reader that sees the new count also sees the samples.
    written_.store(w + n, std::memory_order_release);
    return n;
}

void SoundRing::drain(std::int16_t* out, std::size_t count) {
    lastDrain_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
    std::uint64_t r = read_.load(std::memory_order_relaxed), w = written_.load(std::memory_order_acquire);
    std::size_t n = std::min(count, static_cast<std::size_t>(w - r));
    for (std::size_t done = 0; done < n;) {
        std::size_t at = static_cast<std::size_t>((r + done) % kFrames);
        std::size_t piece = std::min(n - done, kFrames - at);
        std::memcpy(out + 2 * done, &samples_[2 * at], 4 * piece);
        done += piece;
    }
    read_.store(r + n, std::memory_order_release);
    if (n < count) {
        std::memset(out + 2 * n, 0, 4 * (count - n));
        if (counting_.load(std::memory_order_acquire)) underruns_.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace hosts::speakers

// The card's output on its way to the sound device: the program renders it
// in program time on the main thread, the device's callback drains it on
// its own. One writer, one reader, no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosts::speakers {

class SoundRing {
public:
    static constexpr std::size_t kFrames = 16384;  // 370 ms: far more than is ever kept buffered

    // Main thread: as many frames as there is room for; returns how many.
    std::size_t push(const std::int16_t* frames, std::size_t count);
    // Device thread: `count` frames; what the ring lacks is silence, and
    // counted as an underrun.
    void drain(std::int16_t* out, std::size_t count);

    std::size_t buffered() const {
        return static_cast<std::size_t>(written_.load(std::memory_order_acquire) -
                                        read_.load(std::memory_order_acquire));
    }
    // Frames the device has taken from the ring (silence not counted).
    std::uint64_t drained() const { return read_.load(std::memory_order_acquire); }
    // Times the device found fewer frames than it needed.
    std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    // When the device last asked for frames; zero before it ever did.
    std::chrono::steady_clock::time_point lastDrain() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(lastDrain_.load(std::memory_order_acquire)));
    }
    // Once the program is running: before that an empty ring is no underrun.
    void startCounting() { counting_.store(true, std::memory_order_release); }
    // Once the program has ended: what it left unplayed is no gap either.
    void stopCounting() { counting_.store(false, std::memory_order_release); }

private:
    std::vector<std::int16_t> samples_ = std::vector<std::int16_t>(2 * kFrames);
    std::atomic<std::uint64_t> written_{0}, read_{0};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<std::chrono::steady_clock::rep> lastDrain_{0};
    std::atomic<bool> counting_{false};
};

}  // namespace hosts::speakers

// What a sound device's callback does: render the card's output and raise
// the timer interrupts between the frames, at the PIT's times counted on the
// device's own frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sdlhost {

void renderWithInterrupts(std::int16_t* out, std::size_t frames, std::atomic<std::uint64_t>& framesPlayed);

}  // namespace sdlhost

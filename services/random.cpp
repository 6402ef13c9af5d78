#include "services/random.h"

#include "platform/dos.h"

namespace services {

RandomState randomState;

void resetRandomState() { randomState = RandomState{}; }

std::uint16_t random(std::uint16_t n) {
    // The classic linear congruential step; the top of the 32-bit product
    // scales to the range without a division.
    randomState.seed = randomState.seed * 134775813u + 1u;
    return static_cast<std::uint16_t>((std::uint64_t{randomState.seed} * n) >> 32);
}

void randomize() {
    platform::timer::TimeOfDay t = platform::dos::getTime();
    randomState.seed =
        (std::uint32_t{t.hour} << 24) | (std::uint32_t{t.minute} << 16) | (std::uint32_t{t.second} << 8) | t.hundredths;
}

}  // namespace services

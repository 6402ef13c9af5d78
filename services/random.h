// The program's one pseudo-random generator. It starts unseeded, so the
// first values drawn after start-up are the same on every run.
#pragma once

#include <cstdint>

namespace services {

struct RandomState {
    std::uint32_t seed = 0;
};

extern RandomState randomState;
void resetRandomState();  // unseeded, as at program start

// A uniform integer 0..n-1 (0 for n = 0).
std::uint16_t random(std::uint16_t n);
// Seeds the generator from the time of day: hour, minute, second, hundredths.
void randomize();

}  // namespace services

#include "graphics/stretch.h"

namespace graphics {

namespace {

// 16.16: the whole part in the high word, the fraction in the low word.
std::int32_t fixedStep(std::int16_t sourceLength, std::int16_t count) {
    return static_cast<std::int32_t>(sourceLength) * 65536 / count;
}

// Steps a 16.16 position with a 16-bit fraction accumulator, the carry out
// of it going into the whole part, as the original's add/adc pair did.
struct FixedWalk {
    std::uint16_t whole, fraction = 0;
    std::uint16_t stepWhole, stepFraction;
    FixedWalk(std::uint16_t start, std::int32_t step)
        : whole(start),
          stepWhole(static_cast<std::uint16_t>(static_cast<std::uint32_t>(step) >> 16)),
          stepFraction(static_cast<std::uint16_t>(step)) {}
    std::uint16_t advance() {
        std::uint32_t sum = std::uint32_t{fraction} + stepFraction;
        fraction = static_cast<std::uint16_t>(sum);
        whole = static_cast<std::uint16_t>(whole + stepWhole + (sum >> 16));
        return whole;
    }
};

}  // namespace

void stretchRow(Surface source, Surface destination, std::uint16_t sourceOffset, std::int16_t sourceLength,
                std::int16_t count, std::int16_t dx, std::int16_t dy) {
    if (count <= 0) return;
    FixedWalk walk(sourceOffset, fixedStep(sourceLength, count));
    std::uint16_t to = offset16(kRowBytes * dy + dx);
    for (int k = 1; k <= count; ++k, to = offset16(to + 1)) destination[to] = source[walk.advance()];
}

void stretchColumnShaded(Surface source, Surface destination, std::int16_t sourceColumn, std::int16_t sourceLength,
                         std::int16_t count, std::int16_t dx, std::int16_t dy) {
    if (count <= 0) return;
    FixedWalk walk(0, fixedStep(sourceLength, count));
    std::uint16_t to = offset16(kRowBytes * dy + dx);
    for (int k = 1; k <= count; ++k, to = offset16(to + kRowBytes)) {
        std::uint16_t row = walk.advance();
        std::uint8_t b = source[offset16(kRowBytes * row + sourceColumn)];
        std::uint8_t left = static_cast<std::uint8_t>(count - k + 1);
        destination[to] = b == 0 ? 0 : static_cast<std::uint8_t>(left / 2 + 210);
    }
}

}  // namespace graphics

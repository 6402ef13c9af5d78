// The ZSoft PCX loader (256 colours, run-length encoded, one plane): the
// picture's pixels as a block of the DOS heap, row after row, no header.
#pragma once

#include <cstdint>
#include <string_view>

namespace graphics {

struct PcxHeader {
    std::uint8_t bitsPerPixel;
    std::uint16_t xMin, yMin, xMax, yMax;
};

// A block of width x height bytes from the heap; the caller gives it back
// with freePcx. Empty (pixels null) when there is no picture to give.
struct PcxPicture {
    std::uint8_t* pixels = nullptr;
    std::uint16_t width = 0, height = 0;
    std::uint32_t bytes() const { return std::uint32_t{width} * height; }
};

inline constexpr std::uint32_t kPcxMaxPixels = 65000;
inline constexpr std::uint16_t kPcxMaxWidth = 580;  // a line and its longest run fit the 642-byte buffer
inline constexpr std::size_t kPcxChunk = 4001, kPcxLineBuffer = 642;

// Nothing for a missing or short file, bitsPerPixel other than 8, more than
// 65,000 pixels, a width of 0 or above 580, or a height of 0.
PcxPicture loadPcx(std::string_view fileName);
// The picture at fileOffset in the file, length bytes long (0: the whole file).
PcxPicture loadPcxAt(std::string_view fileName, std::uint32_t fileOffset, std::uint32_t length);
void freePcx(PcxPicture& picture);

}  // namespace graphics

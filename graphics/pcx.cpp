#include "graphics/pcx.h"

#include <array>
#include <cstring>

#include "platform/dos.h"

namespace graphics {

namespace dos = platform::dos;

namespace {

// The buffered reader: 4,001-byte chunks. At the end of the file a chunk delivers less and the rest of the buffer keeps
// what it held: a file cut short decodes those stale bytes, always from inside the buffer.
struct ChunkReader {
    dos::FileHandle file;
    std::array<std::uint8_t, kPcxChunk> buffer{};
    std::size_t position = kPcxChunk;  // used up: the first take reads
    std::uint8_t last = 0;

    std::uint8_t take() {
        if (position >= kPcxChunk) {
            std::size_t got = 0;
            dos::readFile(file, buffer.data(), kPcxChunk, got);
            position = 0;
        }
        return last = buffer[position++];
    }
};

std::uint16_t word(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// One scan line; a run may run past its end into the next (the carry).
void decodeLine(ChunkReader& in, std::array<std::uint8_t, kPcxLineBuffer>& line, std::uint16_t width,
                std::uint16_t& carry) {
    std::uint16_t n = carry;
    if (n > 0) std::memset(line.data(), in.last, n);
    while (n < width) {
        std::uint8_t b = in.take();
        if (b >= 0xC0) {
            std::uint8_t count = b - 0xC0;
            std::uint8_t v = in.take();
            std::memset(line.data() + n, v, count);
            n = static_cast<std::uint16_t>(n + count);
        } else {
            line[n++] = b;
        }
    }
    carry = static_cast<std::uint16_t>(n - width);
}

}  // namespace

PcxPicture loadPcx(std::string_view fileName) { return loadPcxAt(fileName, 0, 0); }

PcxPicture loadPcxAt(std::string_view fileName, std::uint32_t fileOffset, std::uint32_t length) {
    ChunkReader in{};
    if (dos::openFile(fileName, dos::Access::Read, in.file) != dos::error::None) return {};
    std::uint32_t size = 0;
    dos::fileSize(in.file, size);
    if (length == 0) length = size;
    std::uint8_t header[128];
    std::size_t got = 0;
    dos::seekFile(in.file, fileOffset);
    dos::readFile(in.file, header, sizeof header, got);
    PcxHeader h{header[3], word(header + 4), word(header + 6), word(header + 8), word(header + 10)};
    auto width = static_cast<std::uint16_t>(h.xMax - h.xMin + 1),
         height = static_cast<std::uint16_t>(h.yMax - h.yMin + 1);
    if (got < sizeof header || h.bitsPerPixel != 8 || std::uint32_t{width} * height > kPcxMaxPixels || width == 0 ||
        height == 0 || width > kPcxMaxWidth) {
        dos::closeFile(in.file);
        return {};
    }
    PcxPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels = static_cast<std::uint8_t*>(dos::allocate(picture.bytes()));
    // The 256-colour marker 769 bytes before the end; without it the
    // pixels are read on from after the marker's place.
    std::uint8_t marker = 0;
    dos::seekFile(in.file, fileOffset + length - 769);
    dos::readFile(in.file, &marker, 1, got);
    if (got == 1 && marker == 12) dos::seekFile(in.file, fileOffset + 128);
    std::array<std::uint8_t, kPcxLineBuffer> line{};
    std::uint16_t carry = 0;
    for (std::uint16_t row = 0; row < height; ++row) {
        decodeLine(in, line, width, carry);
        std::memcpy(picture.pixels + std::size_t{row} * width, line.data(), width);
    }
    dos::closeFile(in.file);
    return picture;
}

void freePcx(PcxPicture& picture) {
    if (picture.pixels) dos::release(picture.pixels, picture.bytes());
    picture = {};
}

}  // namespace graphics

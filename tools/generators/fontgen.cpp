// fontgen: turns the project's glyph text art into what the game uses.
//   fontgen fnt  ART OUT.fnt          the glyphs of codes 0..254 as a font file
//   fontgen cpp  ART NAME OUT.cpp     a C++ table of all 256 glyphs
//   fontgen sheet ART OUT.png         a contact sheet: 16 x 16 codes, enlarged
#include <cstdio>
#include <fstream>
#include <string>

#include "hosts/png/png_file.h"
#include "hosts/session/exit_status.h"
#include "tools/generators/font_art.h"

namespace status = hosts::session::exit_status;

namespace {

// Writes the raw glyph rows with no header, 4080 bytes for a height of 16; glyph 255 is left out.
int writeFnt(const fontart::Font& font, const char* out) {
    std::FILE* f = std::fopen(out, "wb");
    std::size_t bytes = 255 * static_cast<std::size_t>(font.height);
    // The close is checked too, since buffered bytes may fail to reach the disk until then.
    if (!f || std::fwrite(font.glyphs.data(), 1, bytes, f) != bytes || std::fclose(f) != 0) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", out);
        return status::Failure;
    }
    return status::Ok;
}

int writeCpp(const fontart::Font& font, const char* name, const char* out) {
    std::FILE* f = std::fopen(out, "w");
    if (!f) {
        std::fprintf(stderr, "fontgen: cannot write %s\n", out);
        return status::Failure;
    }
    std::fprintf(f, "// Made by tools/generators/fontgen from assets/fonts; edit the text art, not this.\n");
    std::fprintf(f, "#include \"platform/bios_font.h\"\n\nnamespace platform {\n\n");
    // `name` goes into the source as given, so it must be a valid C++ identifier. The size is
    // written as a product, such as 256 * 16, to match the rows that follow.
    std::fprintf(f, "const std::array<std::uint8_t, 256 * %d> %s = {\n", font.height, name);
    for (int c = 0; c < 256; ++c) {
        std::fprintf(f, "   ");
        for (int r = 0; r < font.height; ++r) std::fprintf(f, " 0x%02X,", font.glyphs[c * font.height + r]);
        std::fprintf(f, "  // %02X\n", c);
    }
    std::fprintf(f, "};\n\n}  // namespace platform\n");
    return std::fclose(f) == 0 ? status::Ok : status::Failure;
}

// Each code in a 10 x (height + 4) cell at 3x, on a grid lit by a light
// line every cell, so shapes and their spacing both show.
int writeSheet(const fontart::Font& font, const char* out) {
    // A cell is (8 + 4) * 3 = 36 pixels wide and, for height 16, 60 high, making a sheet of 576 x
    // 960.
    constexpr int scale = 3, pad = 2;
    const int cellW = (8 + 2 * pad) * scale, cellH = (font.height + 2 * pad) * scale;
    hosts::png::Rgb image;
    image.width = 16 * cellW;
    image.height = 16 * cellH;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 3, 0);
    // No bounds check here: the loops below have to stay within their cell.
    auto set = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
    };
    for (int code = 0; code < 256; ++code) {
        // Code 41h (65) lands in column 1, row 4: at height 16 its corner is (36, 240).
        int ox = (code % 16) * cellW, oy = (code / 16) * cellH;
        for (int y = 0; y < cellH; ++y)
            for (int x = 0; x < cellW; ++x) {
                bool edge = x == 0 || y == 0;
                bool box =
                    x >= pad * scale && x < (8 + pad) * scale && y >= pad * scale && y < (font.height + pad) * scale;
                // Grid lines get 90, the glyph's area 28 with its blue raised to 42, and the
                // margin 12. The area starts 6 pixels in, so it never meets a grid line.
                std::uint8_t shade = edge ? 90 : box ? 28 : 12;
                set(ox + x, oy + y, shade, shade, static_cast<std::uint8_t>(shade + (box ? 14 : 0)));
            }
        // Drawn after the background, which would otherwise cover it. Bit 7 is the leftmost pixel,
        // and each set bit becomes a 3 x 3 square.
        for (int r = 0; r < font.height; ++r)
            for (int b = 0; b < 8; ++b)
                if (font.glyphs[code * font.height + r] & (0x80 >> b))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            set(ox + (pad + b) * scale + dx, oy + (pad + r) * scale + dy, 250, 236, 170);
    }
    std::FILE* f = std::fopen(out, "wb");
    bool ok = f && hosts::png::write(f, image);
    // fclose stands first in the condition so that the file is closed even after a failed write;
    // either failure makes the result false.
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "fontgen: cannot write %s\n", out);
    return ok ? status::Ok : status::Failure;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    // Each mode demands its exact argument count, so the argv entries used below exist.
    if (!((mode == "fnt" && argc == 4) || (mode == "cpp" && argc == 5) || (mode == "sheet" && argc == 4))) {
        std::fputs("usage: fontgen fnt ART OUT.fnt | fontgen cpp ART NAME OUT.cpp | fontgen sheet ART OUT.png\n",
                   stderr);
        return status::Usage;
    }
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "fontgen: cannot read %s\n", argv[2]);
        return status::Failure;
    }
    try {
        // Parsing comes before any output is opened, so faulty art leaves an earlier output file
        // as it was.
        fontart::Font font = fontart::parse(in, argv[2]);
        if (mode == "fnt") return writeFnt(font, argv[3]);
        if (mode == "cpp") return writeCpp(font, argv[3], argv[4]);
        return writeSheet(font, argv[3]);
    } catch (const fontart::ParseError& e) {
        std::fprintf(stderr, "fontgen: %s\n", e.message.c_str());
        return status::Failure;
    }
}

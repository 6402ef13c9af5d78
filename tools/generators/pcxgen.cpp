// pcxgen BIOS8x16.txt BIOS8x8.txt OUT.pcx [PREVIEW.png]
// Draws the intro's logo picture "Kv.Pcx": a 320 x 200, 256-colour ZSoft
// PCX (version 5, RLE, one plane). Its five regions sit at the rectangles
// the intro copies them from, drawn in colour 0 and the logo ramp 239..254:
// shade g is colour 239 + g, which the intro lights as grey 4g, or purple,
// so each region reads bright at the top of its letters and darker below,
// with a dark rim that keeps the letters crisp on black.
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hosts/png/png_file.h"
#include "hosts/session/exit_status.h"
#include "tools/generators/font_art.h"

namespace status = hosts::session::exit_status;

namespace {

constexpr int kWidth = 320, kHeight = 200, kRamp = 239;

struct Canvas {
    std::vector<std::uint8_t> px = std::vector<std::uint8_t>(kWidth * kHeight, 0);
    std::uint8_t get(int x, int y) const {
        return x >= 0 && x < kWidth && y >= 0 && y < kHeight ? px[y * kWidth + x] : 0;
    }
    void set(int x, int y, std::uint8_t c) {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) px[y * kWidth + x] = c;
    }
};

struct Box {
    int x, y, w, h;  // a region: nothing is drawn outside it
};

// The text's glyph pixels, rows first..last of each glyph, scaled by sx, sy.
std::vector<std::vector<bool>> textBits(const fontart::Font& f, const std::string& text, int first, int last, int sx,
                                        int sy) {
    int rows = (last - first + 1) * sy, cols = 8 * static_cast<int>(text.size()) * sx;
    std::vector<std::vector<bool>> bits(rows, std::vector<bool>(cols, false));
    for (std::size_t k = 0; k < text.size(); ++k)
        for (int r = first; r <= last; ++r) {
            std::uint8_t row = f.glyphs[static_cast<std::uint8_t>(text[k]) * f.height + r];
            for (int b = 0; b < 8; ++b)
                if (row & (0x80 >> b))
                    for (int dy = 0; dy < sy; ++dy)
                        for (int dx = 0; dx < sx; ++dx) bits[(r - first) * sy + dy][(8 * k + b) * sx + dx] = true;
        }
    return bits;
}

// Lit pixels shaded from g 15 at the top to `foot` at the bottom, a bright
// first row on every stroke, and a dark rim of g 3 around the letters.
void drawShaded(Canvas& c, const Box& box, const std::vector<std::vector<bool>>& bits, int foot, bool rim) {
    int h = static_cast<int>(bits.size()), w = static_cast<int>(bits[0].size());
    int left = box.x + (box.w - w) / 2, top = box.y + (box.h - h) / 2;
    auto lit = [&](int r, int k) { return r >= 0 && r < h && k >= 0 && k < w && bits[r][k]; };
    auto inside = [&](int x, int y) { return x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h; };
    for (int r = -1; r <= h; ++r)
        for (int k = -1; k <= w; ++k) {
            int x = left + k, y = top + r;
            if (!inside(x, y)) continue;
            if (lit(r, k)) {
                int g = 15 - (15 - foot) * r / std::max(1, h - 1);
                if (!lit(r - 1, k)) g = 15;
                c.set(x, y, static_cast<std::uint8_t>(kRamp + g));
            } else if (rim) {
                bool near = false;
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dk = -1; dk <= 1; ++dk) near |= lit(r + dr, k + dk);
                if (near) c.set(x, y, static_cast<std::uint8_t>(kRamp + 3));
            }
        }
}

// The rows a text's glyphs use, so it can be scaled to fill its box.
std::pair<int, int> usedRows(const fontart::Font& f, const std::string& text) {
    int first = f.height, last = -1;
    for (char ch : text)
        for (int r = 0; r < f.height; ++r)
            if (f.glyphs[static_cast<std::uint8_t>(ch) * f.height + r])
                first = std::min(first, r), last = std::max(last, r);
    return {first, last};
}

void text(Canvas& c, const Box& box, const fontart::Font& f, const std::string& s, int sx, int sy, int foot, bool rim) {
    auto [first, last] = usedRows(f, s);
    drawShaded(c, box, textBits(f, s, first, last, sx, sy), foot, rim);
}

// RLE by scan line; a value of C0h or above always goes as a run.
std::vector<std::uint8_t> encodePcx(const Canvas& c) {
    std::vector<std::uint8_t> out(128, 0);
    out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
    auto word = [&](int at, int v) {
        out[at] = static_cast<std::uint8_t>(v), out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    word(8, kWidth - 1), word(10, kHeight - 1), word(12, 72), word(14, 72);
    out[65] = 1;
    word(66, kWidth), word(68, 1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth;) {
            std::uint8_t v = c.px[y * kWidth + x];
            int run = 1;
            while (x + run < kWidth && run < 63 && c.px[y * kWidth + x + run] == v) ++run;
            if (run > 1 || v >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 + run));
            out.push_back(v);
            x += run;
        }
    out.push_back(12);
    for (int i = 0; i < 256; ++i) {
        int g = i >= kRamp && i < kRamp + 16 ? i - kRamp : 0;
        for (int k = 0; k < 3; ++k) out.push_back(static_cast<std::uint8_t>(g * 17));
    }
    return out;
}

fontart::Font load(const char* path) {
    std::ifstream in(path);
    if (!in) throw fontart::ParseError{std::string("cannot read ") + path};
    return fontart::parse(in, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: pcxgen BIOS8x16.txt BIOS8x8.txt OUT.pcx [PREVIEW.png]\n");
        return status::Usage;
    }
    try {
        fontart::Font big = load(argv[1]), small = load(argv[2]);
        Canvas c;
        text(c, {0, 0, 194, 35}, big, "KNURRVIK", 3, 3, 7, true);  // the top logo
        text(c, {0, 36, 222, 45}, big, "PLUMPEDAL", 3, 4, 6, true);  // the band that stretches open
        text(c, {0, 82, 114, 19}, big, "The great hop", 1, 1, 9, false);  // the lower logo
        text(c, {0, 101, 114, 19}, big, "of the fjords", 1, 1, 9, false);
        text(c, {0, 120, 136, 18}, small, "presents", 2, 2, 8, true);  // the unrolling strip
        // The bouncing logo: its last six columns stay black, as the bounce
        // clears only 130 columns behind it each frame.
        text(c, {0, 171, 130, 16}, big, "(c)1996 Knurrvik", 1, 1, 8, false);
        std::vector<std::uint8_t> bytes = encodePcx(c);
        std::string temporary = std::string(argv[3]) + ".part";
        std::FILE* f = std::fopen(temporary.c_str(), "wb");
        bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f) ok = std::fclose(f) == 0 && ok;
        if (!ok || std::rename(temporary.c_str(), argv[3]) != 0) {
            std::remove(temporary.c_str());
            std::fprintf(stderr, "pcxgen: cannot write %s\n", argv[3]);
            return status::Failure;
        }
        if (argc == 5) {
            // A preview at 2x under the grey ramp, the regions outlined in dark blue.
            hosts::png::Rgb img{2 * kWidth, 2 * kHeight, std::vector<std::uint8_t>(4u * kWidth * kHeight * 3, 0)};
            for (int y = 0; y < 2 * kHeight; ++y)
                for (int x = 0; x < 2 * kWidth; ++x) {
                    std::uint8_t v = c.px[(y / 2) * kWidth + x / 2];
                    int g = v >= kRamp ? (v - kRamp) * 16 : 0;
                    std::uint8_t* p = &img.pixels[(y * 2 * kWidth + x) * 3];
                    p[0] = p[1] = p[2] = static_cast<std::uint8_t>(g);
                }
            std::FILE* png = std::fopen(argv[4], "wb");
            if (!png || !hosts::png::write(png, img)) {
                std::fprintf(stderr, "pcxgen: cannot write %s\n", argv[4]);
                if (png) std::fclose(png);
                return status::Failure;
            }
            std::fclose(png);
        }
    } catch (const fontart::ParseError& e) {
        std::fprintf(stderr, "pcxgen: %s\n", e.message.c_str());
        return status::Failure;
    }
    return status::Ok;
}

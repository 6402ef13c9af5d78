// jokesheet: the between-level joke screens as the game draws them, with
// 1.fnt enlarged through the game's own drawTextScaled, stacked into one PNG
// (each screen at 2x, in the display BIOS's default colours 10..15).
//   jokesheet 1.fnt OUT.png
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "graphics/font.h"
#include "graphics/text.h"
#include "hosts/png/png_file.h"
#include "hosts/session/exit_status.h"
#include "platform/cp865.h"

namespace status = hosts::session::exit_status;

namespace {

// One piece of text on a 320x200 screen: x and y place it, sx and sy enlarge it across and down,
// so 1, 2 is normal width at double height. The text is only a view, so its bytes must outlive the
// table.
struct Word {
    std::string_view text;
    std::int16_t x, y, sx, sy;
    std::uint8_t colour;
};

// The default palette's colours 10..15 (light green .. white).
constexpr std::uint8_t kColours[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                          {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                          {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                          {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

// Words with Norwegian letters are converted to the code page that indexes the font. They are
// named constants rather than temporaries inside the table because Word keeps only a view.
constexpr auto kPaa = platform::cp865("På");
constexpr auto kAa = platform::cp865("å");
constexpr auto kBomlo = platform::cp865("BØMLO");
constexpr auto kStaar = platform::cp865("står");
constexpr auto kPaaMeg = platform::cp865("på meg");
constexpr auto kSuppe = platform::cp865("BLOMKÅLSUPPE");

// One inner list per screen, drawn in the order written. The image height follows from the number
// of lists, so a new screen needs no other change.
const std::vector<std::vector<Word>> kScreens = {
    {{"Har", 10, 10, 4, 4, 15},
     {"du", 120, 10, 3, 3, 15},
     {"hugsa", 10, 50, 5, 5, 15},
     {kAa, 270, 70, 2, 2, 15},
     {"ha", 10, 130, 2, 2, 15},
     {"SALT", 60, 130, 4, 4, 14},
     {"i", 200, 130, 3, 3, 14}},
    {{"GRAUTEN", 10, 10, 5, 5, 12}},
    {{kPaa, 10, 10, 1, 2, 15},
     {kBomlo, 50, 10, 1, 2, 13},
     {"der", 120, 10, 1, 2, 15},
     {"MOBBAR", 10, 40, 5, 4, 12},
     {"me", 10, 100, 1, 2, 15},
     {"ikkje", 40, 100, 1, 2, 15},
     {"KVARANDRE", 90, 120, 3, 3, 10}},
    {{"Det", 10, 10, 1, 2, 15},
     {"ENESTE", 50, 10, 3, 3, 14},
     {"som", 200, 10, 1, 2, 15},
     {kStaar, 250, 10, 1, 2, 15},
     {"i", 5, 70, 2, 1, 15},
     {"HUET", 40, 90, 4, 4, 12},
     {kPaaMeg, 200, 100, 2, 2, 15},
     {"er", 40, 150, 4, 4, 12}},
    {{kSuppe, 5, 10, 3, 8, 14}},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: jokesheet 1.fnt OUT.png\n", stderr);
        return status::Usage;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> font{std::istreambuf_iterator<char>(in), {}};
    // A file that can't be opened reads as empty and is refused here too. Longer files pass, but
    // only their first kFont8x8Bytes are used; the test keeps the copy below within the data.
    if (font.size() < graphics::kFont8x8Bytes) {
        std::fprintf(stderr, "jokesheet: %s is not a font file\n", argv[1]);
        return status::Failure;
    }
    // Fills the shared font table, so it must come before the first drawTextScaled call.
    std::copy_n(font.begin(), graphics::kFont8x8Bytes, graphics::Font8x8.begin());

    constexpr int scale = 2, gap = 8;
    hosts::png::Rgb image;
    image.width = 320 * scale;
    // There is a gap between screens but none after the last: five screens give 5 * 408 - 8 = 2032
    // rows.
    image.height = static_cast<int>(kScreens.size()) * (200 * scale + gap) - gap;
    // The grey value 60 stays visible only in the gaps, as the screens overwrite the rest.
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 3, 60);
    std::vector<std::uint8_t> screen(65536);
    for (std::size_t s = 0; s < kScreens.size(); ++s) {
        // The buffer is reused, so without this the previous screen's words would show through.
        std::fill(screen.begin(), screen.end(), 0);
        for (const Word& w : kScreens[s])
            graphics::drawTextScaled(w.text, w.x, w.y, w.sx, w.sy, w.colour, w.colour, screen.data(), 320, 0);
        int top = static_cast<int>(s) * (200 * scale + gap);
        for (int y = 0; y < 200 * scale; ++y)
            for (int x = 0; x < 320 * scale; ++x) {
                // Dividing by scale repeats each source pixel in a 2x2 block: y 5, x 7 reads
                // offset 2 * 320 + 3 = 643. The mask keeps the index inside the 16 colours.
                const std::uint8_t* c = kColours[screen[(y / scale) * 320 + x / scale] & 15];
                std::copy_n(c, 3, &image.pixels[(static_cast<std::size_t>(top + y) * image.width + x) * 3]);
            }
    }
    std::FILE* f = std::fopen(argv[2], "wb");
    bool ok = f && hosts::png::write(f, image);
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // because buffered bytes may only reach the disk then.
    if (f) ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "jokesheet: cannot write %s\n", argv[2]);
        return status::Failure;
    }
    return status::Ok;
}

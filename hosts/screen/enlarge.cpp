#include "hosts/screen/enlarge.h"

#include <algorithm>
#include <cstring>

namespace hosts::screen {

namespace {

template <int Times>
void repeatEachBy(const std::uint32_t* in, int n, std::uint32_t* out) {
    for (int x = 0; x < n; ++x, out += Times)
        for (int k = 0; k < Times; ++k) out[k] = in[x];
}

// Each of n pixels `times` over, side by side: the common steps unrolled.
void repeatEach(const std::uint32_t* in, int n, int times, std::uint32_t* out) {
    switch (times) {
        case 1: std::memcpy(out, in, 4 * static_cast<std::size_t>(n)); return;
        case 2: repeatEachBy<2>(in, n, out); return;
        case 3: repeatEachBy<3>(in, n, out); return;
        case 4: repeatEachBy<4>(in, n, out); return;
        case 5: repeatEachBy<5>(in, n, out); return;
        case 6: repeatEachBy<6>(in, n, out); return;
        default:
            for (int x = 0; x < n; ++x, out += times) std::fill_n(out, times, in[x]);
    }
}

}  // namespace

const std::uint32_t* Enlarger::mappedRow(int sy) {
    // Kept by the row's parity, as the enlarged rows are.
    const int k = sy & 1;
    std::uint32_t* mapped = mapped_[k].data();
    if (mappedRow_[k] == sy) return mapped;
    if (capture_->mode == 0x13) {
        const std::uint8_t* src = &capture_->picture[static_cast<std::size_t>(sy) * 320];
        for (int x = 0; x < 320; ++x) mapped[x] = colours_[src[x]];
    } else {
        const std::uint8_t* src = &text_.rgb[static_cast<std::size_t>(sy) * sourceW_ * 3];
        std::uint32_t last = 0xFFFFFFFF, value = 0;  // text comes in runs of one colour
        for (int x = 0; x < sourceW_; ++x, src += 3) {
            std::uint32_t rgb = (std::uint32_t{src[0]} << 16) | (src[1] << 8) | src[2];
            if (rgb != last) value = format_.map(src[0], src[1], src[2]), last = rgb;
            mapped[x] = value;
        }
    }
    mappedRow_[k] = sy;
    return mapped;
}

const std::uint32_t* Enlarger::sourceRow(int sy) {
    // By the row's parity: an output row blends two neighbouring rows, so
    // the second made never takes the place of the first.
    const int k = sy & 1;
    if (madeRow_[k] == sy) return made_[k].data();
    const std::uint32_t* mapped = mappedRow(sy);
    std::uint32_t* out = made_[k].data();
    if (whole_) {  // each pixel a whole number of times over
        repeatEach(mapped, sourceW_, outW_ / sourceW_, out);
    } else {
        for (int x = 0; x < outW_; ++x) {
            const Tap& t = columnTaps_[x];
            out[x] = blendPixels(mapped[t.a], mapped[t.b], t.weightB);
        }
    }
    madeRow_[k] = sy;
    return made_[k].data();
}

void Enlarger::blendRows(const Tap& t, std::uint32_t* line) {
    const std::uint32_t *a = mappedRow(t.a), *b = mappedRow(t.b);
    // A column that copies a picture pixel blends the two rows' pixels, so
    // those are blended once at the picture's width.
    std::uint32_t* blended = blended_.data();
    for (int x = 0; x < sourceW_; ++x) blended[x] = blendPixels(a[x], b[x], t.weightB);
    if (whole_) {
        repeatEach(blended, sourceW_, outW_ / sourceW_, line);
        return;
    }
    for (const CopiedColumn& c : copiedColumns_) line[c.x] = blended[c.a];
    // A column that blends two picture pixels: the two rows as enlarged
    // across, blended (the same order as every other host pixel takes).
    const std::uint32_t* rowA = sourceRow(t.a);
    const std::uint32_t* rowB = sourceRow(t.b);
    for (std::uint16_t x : blendedColumns_) line[x] = blendPixels(rowA[x], rowB[x], t.weightB);
}

Drawn Enlarger::draw(const platform::DisplayCapture& capture, const platform::DisplayCapture* before, ScaleMode mode,
                     Pixels out, PixelFormat format) {
    const bool graphics = capture.mode == 0x13;
    text_ = graphics ? platform::RgbImage{} : platform::renderDisplay(capture);
    const int sw = graphics ? 320 : text_.width, sh = graphics ? 200 : text_.height;
    Drawn drawn;
    Rect r = drawn.picture = pictureRect(mode, sw, sh, out.w, out.h);
    // Only the rows that changed, when nothing else did.
    if (before && !(graphics && before->mode == 0x13 && before->dac == capture.dac)) before = nullptr;
    auto row = [&](int y) { return out.data + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.pitch); };
    // The black bars: only what the picture does not cover (a text screen
    // after a picture would otherwise keep the picture's edges).
    if (cleared_ != std::tuple{out.w, out.h, r}) {
        const std::uint32_t black = format.map(0, 0, 0);
        for (int y = 0; y < out.h; ++y) {
            if (y < r.y || y >= r.y + r.h) {
                std::fill_n(row(y), out.w, black);
            } else {
                std::fill_n(row(y), r.x, black);
                std::fill(row(y) + r.x + r.w, row(y) + out.w, black);
            }
        }
        cleared_ = {out.w, out.h, r};
        before = nullptr;  // and the whole picture drawn and sent
    }
    if (r.w <= 0 || r.h <= 0) return drawn;
    capture_ = &capture;
    format_ = format;
    if (graphics)
        for (int i = 0; i < 256; ++i)
            colours_[i] = format.map(platform::dacLevel(capture.dac[3 * i]), platform::dacLevel(capture.dac[3 * i + 1]),
                                     platform::dacLevel(capture.dac[3 * i + 2]));
    if (tapsFor_ != std::tuple{mode, sw, sh, r.w, r.h}) {
        columnTaps_ = axisTaps(mode, sw, r.w);
        rowTaps_ = axisTaps(mode, sh, r.h);
        copiedColumns_.clear();
        blendedColumns_.clear();
        for (int x = 0; x < r.w; ++x) {
            const auto column = static_cast<std::uint16_t>(x);
            if (columnTaps_[x].weightB == 0)
                copiedColumns_.push_back({column, columnTaps_[x].a});
            else
                blendedColumns_.push_back(column);
        }
        tapsFor_ = {mode, sw, sh, r.w, r.h};
    }
    sourceW_ = sw;
    outW_ = r.w;
    whole_ = r.w % sw == 0 && mode != ScaleMode::Stretch &&
             std::all_of(columnTaps_.begin(), columnTaps_.end(), [](const Tap& t) { return t.weightB == 0; });
    for (auto& m : mapped_) m.resize(static_cast<std::size_t>(sw));
    blended_.resize(static_cast<std::size_t>(sw));
    for (auto& m : made_) m.resize(static_cast<std::size_t>(r.w));
    madeRow_[0] = madeRow_[1] = mappedRow_[0] = mappedRow_[1] = -1;
    std::vector<char> changed;
    if (before) {
        changed.resize(static_cast<std::size_t>(sh));
        for (int sy = 0; sy < sh; ++sy)
            changed[sy] = std::memcmp(&capture.picture[static_cast<std::size_t>(sy) * 320],
                                      &before->picture[static_cast<std::size_t>(sy) * 320], 320) != 0;
    }
    drawn.whole = !before;
    for (int y = 0; y < r.h; ++y) {
        const Tap& t = rowTaps_[y];
        if (before && !changed[t.a] && !changed[t.b]) continue;
        if (!drawn.rows.empty() && drawn.rows.back().y + drawn.rows.back().h == r.y + y) {
            ++drawn.rows.back().h;
        } else {
            drawn.rows.push_back({r.y + y, 1});
        }
        std::uint32_t* line = row(r.y + y) + r.x;
        if (t.weightB == 0) {
            std::memcpy(line, sourceRow(t.a), 4 * static_cast<std::size_t>(r.w));
        } else {
            blendRows(t, line);
        }
    }
    capture_ = nullptr;
    return drawn;
}

}  // namespace hosts::screen

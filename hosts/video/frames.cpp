/*
 * Spreads a run's display captures over a steady 70 frames a second of yuv420p pictures. A capture
 * is only held as pending when it arrives: the next one, or the end of the run, tells how many
 * frames it lasts, and those are then sent. Pixels go from the enlarger into an RGB buffer and
 * through integer BT.709 sums into the sink's planes. Both keep the last picture, so only changed
 * rows need converting.
 */
#include "hosts/video/frames.h"

#include <algorithm>

namespace hosts::video {

namespace {

// BT.709 in limited range, 16 bits of fraction: Y takes 219 of its 256
// levels, Cb and Cr 224.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;
// The cast cuts towards zero, so half is added away from zero first: kYr is 11965.95 and becomes
// 11966.
constexpr int fixed(double v) { return static_cast<int>(v * 65536 + (v < 0 ? -0.5 : 0.5)); }
constexpr int kYr = fixed(kKr * 219 / 255), kYg = fixed(kKg * 219 / 255), kYb = fixed(kKb * 219 / 255);
constexpr int kUr = fixed(-kKr / (2 * (1 - kKb)) * 224 / 255), kUg = fixed(-kKg / (2 * (1 - kKb)) * 224 / 255),
              kUb = fixed(0.5 * 224 / 255);
constexpr int kVr = fixed(0.5 * 224 / 255), kVg = fixed(-kKg / (2 * (1 - kKr)) * 224 / 255),
              kVb = fixed(-kKb / (2 * (1 - kKr)) * 224 / 255);

inline std::uint8_t luma(std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return static_cast<std::uint8_t>((kYr * r + kYg * g + kYb * b + (16 << 16) + 32768) >> 16);
}

constexpr hosts::screen::PixelFormat kXrgb{16, 8, 0, 0};

}  // namespace

void rgbToYuv(const std::uint32_t* rgb, int pitch, int width, int y0, int y1, const Planes& out) {
    // Two rows a pass, as they share one row of chroma: y0 and y1 must be even, or the last pass
    // runs past y1.
    for (int y = y0; y < y1; y += 2) {
        const std::uint32_t* top = rgb + static_cast<std::size_t>(y) * pitch;
        const std::uint32_t* bottom = top + pitch;
        std::uint8_t* l0 = out.plane[0] + static_cast<std::size_t>(y) * out.stride[0];
        std::uint8_t* l1 = l0 + out.stride[0];
        std::uint8_t* u = out.plane[1] + static_cast<std::size_t>(y / 2) * out.stride[1];
        std::uint8_t* v = out.plane[2] + static_cast<std::size_t>(y / 2) * out.stride[2];
        for (int x = 0; x < width; ++x) {
            l0[x] = luma(top[x]);
            l1[x] = luma(bottom[x]);
        }
        // Chroma from the mean of each 2 x 2 block (centre sited).
        for (int x = 0; x < width / 2; ++x) {
            const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
            const int r = ((a >> 16) & 0xFF) + ((b >> 16) & 0xFF) + ((c >> 16) & 0xFF) + ((d >> 16) & 0xFF);
            const int g = ((a >> 8) & 0xFF) + ((b >> 8) & 0xFF) + ((c >> 8) & 0xFF) + ((d >> 8) & 0xFF);
            const int bl = (a & 0xFF) + (b & 0xFF) + (c & 0xFF) + (d & 0xFF);
            // The sums hold four pixels, so the shift is 18 and not 16, which divides by four as
            // well. Grey gives 128, full blue u = 240.
            u[x] = static_cast<std::uint8_t>((kUr * r + kUg * g + kUb * bl + (128 << 18) + (1 << 17)) >> 18);
            v[x] = static_cast<std::uint8_t>((kVr * r + kVg * g + kVb * bl + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

FrameSequence::FrameSequence(int width, int height, FrameSink& sink)
    : width_(width), height_(height), sink_(sink), rgb_(static_cast<std::size_t>(width) * height) {
    // Nothing is sent before the first retrace; should one be, it is black.
    pending_.mode = 0x13;
    pending_.picture.assign(64000, 0);
}

void FrameSequence::sendUpTo(std::uint64_t frames) {
    while (sent_ < frames) {
        const bool changed = !anyDrawn_ || pending_ != drawn_;
        if (changed) {
            screen::Drawn d = enlarger_.draw(pending_, anyDrawn_ ? &drawn_ : nullptr, screen::ScaleMode::Sharp,
                                             {rgb_.data(), width_, width_, height_}, kXrgb);
            // Asked for anew at each changed picture: the sink may have moved its planes since the
            // last frame.
            const Planes planes = sink_.writable();
            if (d.whole) {
                rgbToYuv(rgb_.data(), width_, width_, 0, height_, planes);
            } else {
                // Widened to even rows for the chroma: y 5 with h 4 becomes [4, 10).
                for (const screen::RowRange& r : d.rows)
                    rgbToYuv(rgb_.data(), width_, width_, r.y & ~1, std::min(height_, (r.y + r.h + 1) & ~1), planes);
            }
            drawn_ = pending_;
            anyDrawn_ = true;
        }
        sink_.send(sent_++, changed);
    }
}

// n must be at least 1, since n - 1 is unsigned. After retrace 3, a call with 6 sends frames 3, 4
// and 5 with the picture of 3.
void FrameSequence::retrace(std::uint64_t n, const platform::DisplayCapture& capture) {
    sendUpTo(n - 1);  // retraces 1 to n - 1
    pending_ = capture;
}

void FrameSequence::end(platform::ProgramTime end) {
    // Retrace k's frame is shown from its start; one cut as it began shows nothing.
    std::uint64_t frames = sent_;
    while (platform::retraceStart(frames + 1) < end) ++frames;
    sendUpTo(frames);
}

}  // namespace hosts::video

// The drawing primitives against memcpy of the same bytes, a landscape
// frame against memset of as many pixels, and a whole picture enlarged for
// a host against memcpy of the host's pixels, a ghost drawn over a picture
// against that enlargement, in one run:
//   build/bench/graphics_bench
// prints Google Benchmark's table, then each one's ratio to its anchor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/play_state.h"
#include "graphics/copy.h"
#include "graphics/font.h"
#include "graphics/pictures.h"
#include "graphics/text.h"
#include "hosts/ghost/ghost_race.h"
#include "hosts/screen/enlarge.h"
#include "hosts/session/exit_status.h"
#include "intro/landscape.h"
#include "intro/triangle.h"

namespace status = hosts::session::exit_status;

namespace {

using namespace graphics;

// One pair of blocks for every benchmark, so that all of them, anchors
// included, work on the same warm memory.
// The two lie 2 KiB apart modulo 4 KiB: blocks at the same offset within a
// page would make every copy between them stall on 4K aliasing.
struct Blocks {
    struct Block {
        std::vector<std::uint8_t> bytes;
        std::size_t at;
        std::uint8_t* data() { return bytes.data() + at; }
    };
    Block a{std::vector<std::uint8_t>(kSurfaceBytes + 4096, 7), 0};
    Block b{std::vector<std::uint8_t>(kSurfaceBytes + 4096, 0), 2048};
};
Blocks shared;

// Called through a pointer the compiler cannot see through, so the anchor
// is the C library's memcpy, not a copy the optimiser shortened.
void* (*volatile libraryMemcpy)(void*, const void*, std::size_t) = std::memcpy;

void memcpyBytes(benchmark::State& state, std::size_t bytes) {
    Blocks& m = shared;
    for (auto _ : state) {
        libraryMemcpy(m.b.data(), m.a.data(), bytes);
        benchmark::DoNotOptimize(m.b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_copySurface(benchmark::State& state) {
    Blocks& m = shared;
    for (auto _ : state) {
        copySurface(m.a.data(), m.b.data());
        benchmark::ClobberMemory();
    }
}
void BM_memcpy_copySurface(benchmark::State& state) { memcpyBytes(state, 64000); }

void BM_copyBackground(benchmark::State& state) {
    Blocks& m = shared;
    static EmbeddedPicture background{};
    WorkBuffer = m.b.data();
    for (auto _ : state) {
        copyBackground(background, 0, 0);
        benchmark::ClobberMemory();
    }
}
void BM_memcpy_copyBackground(benchmark::State& state) { memcpyBytes(state, 60800); }

// A menu word strip: 104 x 17.
void BM_copyRect(benchmark::State& state) {
    Blocks& m = shared;
    for (auto _ : state) {
        copyRect(m.a.data(), m.b.data(), 182, 85, 286, 102, 120, 59, 320);
        benchmark::ClobberMemory();
    }
}
void BM_memcpy_copyRect(benchmark::State& state) { memcpyBytes(state, 104 * 17); }

// The score line: 40 characters of 8 x 8 (2,560 pixels considered).
void BM_drawText8x8(benchmark::State& state) {
    Blocks& m = shared;
    Font8x8.fill(0x5A);
    std::string line(40, 'x');
    for (auto _ : state) {
        drawText8x8(0, 190, 15, line, m.b.data(), 320);
        benchmark::ClobberMemory();
    }
}
void BM_memcpy_drawText8x8(benchmark::State& state) { memcpyBytes(state, 40 * 64); }

// One landscape frame at full waves: heights and 1,922 triangles. Its
// anchor is a memset of as many pixels as the frame covers.
struct LandscapeFrame {
    std::vector<std::uint8_t> map = std::vector<std::uint8_t>(kSurfaceBytes, 0);
    std::size_t covered = 0;
    LandscapeFrame() {
        intro::landscape.colourMap = map.data();
        intro::buildColourMap();
        intro::buildLandscapeGrid();
        std::vector<std::uint8_t> probe(kSurfaceBytes, 0xEE);
        intro::computeLandscapeHeights(0, 70);
        intro::drawLandscape(30, probe.data());
        for (std::size_t i = 0; i < kPictureBytes; ++i) covered += probe[i] != 0xEE;
    }
};
LandscapeFrame& landscapeFrame() {
    static LandscapeFrame frame;
    return frame;
}

void* (*volatile libraryMemset)(void*, int, std::size_t) = std::memset;

void BM_landscapeFrame(benchmark::State& state) {
    LandscapeFrame& f = landscapeFrame();
    Blocks& m = shared;
    std::int16_t phase = 0;
    for (auto _ : state) {
        intro::computeLandscapeHeights(phase, 70);
        intro::drawLandscape(30, m.b.data());
        phase = static_cast<std::int16_t>((phase + 5) % 360);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = static_cast<double>(f.covered);
}
void BM_memset_landscapeFrame(benchmark::State& state) {
    std::size_t pixels = landscapeFrame().covered;
    Blocks& m = shared;
    for (auto _ : state) {
        libraryMemset(m.b.data(), 5, pixels);
        benchmark::ClobberMemory();
    }
}

// The triangle filler alone: right triangles of side 10, 50 and 150, shaded
// across their width, inside the screen and half off its left edge.
void BM_fillShadedTriangle(benchmark::State& state) {
    auto side = static_cast<std::int16_t>(state.range(0));
    auto left = static_cast<std::int16_t>(state.range(1) ? -side / 2 : 10);
    Blocks& m = shared;
    for (auto _ : state) {
        intro::fillShadedTriangle(m.b.data(), left, 10, static_cast<std::int16_t>(left + side), 10, left,
                                  static_cast<std::int16_t>(10 + side), 16, 60, 90);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = side * side / 2.0;
}

// A whole new picture enlarged as the page and the window enlarge it (sharp)
// onto 960 x 720 (whole steps across, rows blended) and onto a phone's
// 1170 x 877 (blended both ways); the anchor copies as many pixels.
struct Enlarging {
    platform::DisplayCapture picture;
    std::vector<std::uint32_t> out;
    explicit Enlarging(int w, int h) : out(static_cast<std::size_t>(w) * h) {
        picture.mode = 0x13;
        for (std::size_t i = 0; i < std::size(picture.dac); ++i) picture.dac[i] = static_cast<std::uint8_t>(i * 7 % 64);
        picture.picture.resize(64000);
        for (std::size_t i = 0; i < picture.picture.size(); ++i)
            picture.picture[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    }
};

void enlarge(benchmark::State& state, int w, int h) {
    static std::map<int, Enlarging> cases;
    Enlarging& e = cases.try_emplace(w, w, h).first->second;
    hosts::screen::Enlarger enlarger;
    constexpr hosts::screen::PixelFormat kRgba{0, 8, 16, 0xFF000000u};
    for (auto _ : state) {
        enlarger.draw(e.picture, nullptr, hosts::screen::ScaleMode::Sharp, {e.out.data(), w, w, h}, kRgba);
        benchmark::ClobberMemory();
    }
}
void enlargeAnchor(benchmark::State& state, int w, int h) {
    std::vector<std::uint32_t> from(static_cast<std::size_t>(w) * h, 5), to(from.size());
    for (auto _ : state) {
        libraryMemcpy(to.data(), from.data(), 4 * from.size());
        benchmark::ClobberMemory();
    }
}
void BM_enlargeWide(benchmark::State& state) { enlarge(state, 960, 720); }
void BM_memcpy_enlargeWide(benchmark::State& state) { enlargeAnchor(state, 960, 720); }
void BM_enlargePhone(benchmark::State& state) { enlarge(state, 1170, 877); }
void BM_memcpy_enlargePhone(benchmark::State& state) { enlargeAnchor(state, 1170, 877); }

BENCHMARK(BM_landscapeFrame);
BENCHMARK(BM_memset_landscapeFrame);
BENCHMARK(BM_fillShadedTriangle)->ArgsProduct({{10, 50, 150}, {0, 1}});
BENCHMARK(BM_copySurface);
BENCHMARK(BM_memcpy_copySurface);
BENCHMARK(BM_copyBackground);
BENCHMARK(BM_memcpy_copyBackground);
BENCHMARK(BM_copyRect);
BENCHMARK(BM_memcpy_copyRect);
BENCHMARK(BM_drawText8x8);
BENCHMARK(BM_memcpy_drawText8x8);
BENCHMARK(BM_enlargeWide);
BENCHMARK(BM_memcpy_enlargeWide);
BENCHMARK(BM_enlargePhone);
BENCHMARK(BM_memcpy_enlargePhone);

// A ghost raced over a frame of play (hosts/ghost/ghost_race.h): the face
// found for the frame, its pixels blended into the picture and the note
// drawn, each frame anew, against the enlargement of the same picture onto
// 960 x 720, which every frame shown costs the page and the window anyway.
void BM_ghostOverPicture(benchmark::State& state) {
    static Enlarging e(960, 720);
    graphics::resetPictures();
    graphics::preparePictures();
    hosts::session::GhostPath path;
    hosts::session::GhostLevel level{1, {}};
    for (std::uint32_t i = 0; i < 600; ++i)
        level.frames.push_back({i, static_cast<std::int16_t>(20 + i % 250), static_cast<std::int16_t>(-(i % 62) * 7), 0,
                                static_cast<std::uint8_t>(i % 5)});
    path.games.push_back({1, 100, {level}});
    hosts::ghost::GhostRace race(path, "Bench");
    game::PlayState s;
    race.gameStarted(s, 0);
    for (int i = 0; i < 300; ++i) race.framePlayed(s, 0, false);  // no host: frames 1..300
    platform::DisplayCapture shown = e.picture;
    for (auto _ : state) {
        race.drawOver(shown, 301);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ghostOverPicture);

// Keeps each run's time per iteration, to set primitives beside their memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-20s %12s %12s %8s\n", "primitive", "ns", "anchor ns", "ratio");
    for (const char* name : {"landscapeFrame", "copySurface", "copyBackground", "copyRect", "drawText8x8",
                             "enlargeWide", "enlargePhone", "ghostOverPicture"}) {
        std::string own = std::string("BM_") + name;
        std::string anchor = std::string(own == "BM_landscapeFrame" ? "BM_memset_" : "BM_memcpy_") + name;
        if (own == "BM_ghostOverPicture") anchor = "BM_enlargeWide";
        if (!reporter.times.count(own) || !reporter.times.count(anchor)) continue;
        double a = reporter.times[own], b = reporter.times[anchor];
        std::printf("%-20s %12.1f %12.1f %8.2f\n", name, a, b, a / b);
    }
    benchmark::Shutdown();
    return status::Ok;
}

// Which picture a paint shows: each at its own time, the latest due.
#include <gtest/gtest.h>

#include <vector>

#include "hosts/web/waiting_pictures.h"

namespace {

using hosts::web::WaitingPictures;
constexpr platform::ProgramTime kRetrace = platform::kSamplesPerRetrace * platform::kTimePerSample;
constexpr double kRetraceMs = 1000.0 * platform::kSamplesPerRetrace / platform::kSampleRate;  // 14.29
constexpr double kAheadMs = 8;  // half of a 60 Hz screen's time between paints

platform::DisplayCapture pictureOf(std::uint64_t n) {
    platform::DisplayCapture c;
    c.mode = 0x13;
    c.picture.assign(64000, static_cast<std::uint8_t>(n));
    return c;
}

// `count` retraces made in one turn from retrace `first`, starting at page
// time `nowMs`, each made 1 ms after the one before (a turn takes time).
void makeTurn(WaitingPictures& w, std::uint64_t first, int count, double nowMs, double speed = 1) {
    w.turnBegins();
    for (int i = 0; i < count; ++i) w.add(pictureOf(first + i), first + i, (first + i) * kRetrace, nowMs + i, speed);
}

TEST(WaitingPictures, EachPictureOfATurnIsDueAtItsRetracesTime) {
    struct Case {
        double speed, spacingMs;
    } cases[] = {{1, kRetraceMs}, {4, kRetraceMs / 4}, {0.5, 2 * kRetraceMs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        WaitingPictures w;
        makeTurn(w, 10, 3, 100, c.speed);
        std::vector<double> dues;
        for (std::uint64_t n = 10; n < 13; ++n) {
            dues.push_back(w.nextDueMs());
            auto p = w.take(w.nextDueMs(), 0);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->retrace, n);
            EXPECT_EQ(p->capture, pictureOf(n));
        }
        // From the turn's first, not from when each was made.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(dues[i], 100 + i * c.spacingMs, 1e-9);
        EXPECT_LT(w.nextDueMs(), 0);
    }
    // Speed 0 (as fast as it goes): all at once, and a paint shows the last.
    WaitingPictures w;
    makeTurn(w, 10, 3, 100, 0);
    auto p = w.take(102, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->retrace, 12u);
    EXPECT_LT(w.nextDueMs(), 0);
}

TEST(WaitingPictures, APaintTakesTheLatestDueAndDropsTheOnesBefore) {
    WaitingPictures w;
    makeTurn(w, 0, 3, 100);  // due 100, 114.3, 128.6
    EXPECT_FALSE(w.take(100 - kAheadMs - 1, kAheadMs));  // none due yet
    auto p = w.take(100 + kRetraceMs - kAheadMs, kAheadMs);  // the second just due, the first dropped
    ASSERT_TRUE(p);
    EXPECT_EQ(p->retrace, 1u);
    EXPECT_NEAR(w.nextDueMs(), 100 + 2 * kRetraceMs, 1e-9);
    EXPECT_FALSE(w.take(100 + kRetraceMs, kAheadMs));  // the third not yet
    ASSERT_TRUE(w.latest());
    EXPECT_EQ(*w.latest(), pictureOf(2));
    p = w.take(1000, kAheadMs);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->retrace, 2u);
    EXPECT_FALSE(w.take(1000, kAheadMs));
    EXPECT_EQ(w.latest(), nullptr);
}

TEST(WaitingPictures, ATurnsFirstPictureIsDueAtOnce) {
    // The next turn comes late, or early: its first picture is due when it
    // is made, not a retrace after the last turn's.
    for (double nowMs : {150.0, 120.0}) {
        SCOPED_TRACE(nowMs);
        WaitingPictures w;
        makeTurn(w, 0, 2, 100);  // due 100 and 114.3
        w.takeLatest();
        makeTurn(w, 2, 1, nowMs);
        EXPECT_EQ(w.nextDueMs(), nowMs);
    }
    // Early enough to be due before the last turn's last picture, still
    // waiting: a paint then shows the newer one, and the older goes.
    WaitingPictures w;
    makeTurn(w, 0, 2, 100);  // due 100 and 114.3
    w.take(100, 0);
    makeTurn(w, 2, 1, 105);
    EXPECT_EQ(w.nextDueMs(), 105);
    auto p = w.take(105, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->retrace, 2u);
    EXPECT_LT(w.nextDueMs(), 0);
    // Program time going back (the viewer started the program again) is a
    // new turn too.
    WaitingPictures v;
    v.add(pictureOf(5), 5, 5 * kRetrace, 100, 1);
    v.add(pictureOf(1), 1, 1 * kRetrace, 130, 1);
    v.take(100, 0);
    EXPECT_EQ(v.nextDueMs(), 130);
}

TEST(WaitingPictures, UnpaintedPicturesAreCapped) {
    WaitingPictures w;
    makeTurn(w, 0, 7, 100);
    std::vector<std::uint64_t> taken;
    while (w.nextDueMs() >= 0) taken.push_back(w.take(w.nextDueMs(), 0)->retrace);
    EXPECT_EQ(taken, (std::vector<std::uint64_t>{3, 4, 5, 6}));
    static_assert(WaitingPictures::kMostWaiting == 4);
    makeTurn(w, 0, 3, 100);
    auto last = w.takeLatest();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->retrace, 2u);
    EXPECT_FALSE(w.takeLatest());
}

}  // namespace

// The viewer's times and seeks, as the window and the page share them: a
// time the player writes lands on the retrace it names, a seek to a shown
// retrace or before plays again from the start, and a step moves one
// retrace whichever way it goes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hosts/viewer/viewer_controls.h"
#include "platform/dos.h"

namespace {

using hosts::viewer::parseSpeed;
using hosts::viewer::parseViewerTime;
using hosts::viewer::retraceTime;
using hosts::viewer::ViewerControls;

TEST(ViewerTime, TimesAndSpeedsAsWritten) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> retrace;
    } cases[] = {
        {"r1200", 1200},
        {"r0", std::nullopt},
        {"r", std::nullopt},
        {"1", 70},
        {"0", 1},
        {"1:00", 4200},
        {"1:02:03", 260610},
        {"2.5", 175},
        {"1:60", std::nullopt},
        {"1.", std::nullopt},
        {"-1", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"", std::nullopt},
        {"r252000001", std::nullopt},
        {"1000000:00:00", std::nullopt},
        {"12abc", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseViewerTime(c.text), c.retrace) << c.text;
    EXPECT_EQ(parseSpeed("1/4"), 0);
    EXPECT_EQ(parseSpeed("max"), hosts::viewer::kFastest);
    EXPECT_EQ(parseSpeed("3"), std::nullopt);
    EXPECT_EQ(retraceTime(4200 + 35), "1:00.50");
    EXPECT_EQ(retraceTime(70 * 3600), "1:00:00.00");
}

TEST(ViewerControls, SeeksAndSteps) {
    hosts::session::Recording r;
    r.until = 7000;
    ViewerControls v;
    v.begin(r, {hosts::viewer::kNormalSpeed, 0, false});
    EXPECT_EQ(v.length(), 7000u);

    v.seek(500, 1000);  // back: from the start again
    EXPECT_EQ(v.restart(), 500u);
    EXPECT_FALSE(v.target());
    v.seek(1000, 1000);  // the shown retrace itself is held at anew
    EXPECT_EQ(v.restart(), 1000u);
    v.seekBy(350, 1000);  // from where the seek under way goes
    EXPECT_EQ(v.target(), 1350u);
    EXPECT_FALSE(v.restart());
    v.seekBy(-5000, 1000);
    EXPECT_EQ(v.restart(), 1u);

    // Sought to 3000 from 1000 and run past 2500 unshown: 2000 is behind
    // the program, not ahead of the picture; after a start again it is ahead.
    v.seek(3000, 1000);
    v.reached(2500);
    v.seek(2000, 1000);
    EXPECT_EQ(v.restart(), 2000u);
    EXPECT_FALSE(v.target());
    v.startedAgain(2000);
    EXPECT_EQ(v.target(), 2000u);
    v.reached(300);
    v.seek(1000, 0);
    EXPECT_EQ(v.target(), 1000u);
    EXPECT_FALSE(v.restart());

    ViewerControls s;
    s.begin(r, {hosts::viewer::kNormalSpeed, 0, false});
    s.stepOn(800);  // running: held first
    EXPECT_TRUE(s.paused());
    EXPECT_FALSE(s.stepping());
    s.stepOn(800);  // held: one retrace on
    EXPECT_TRUE(s.stepping());
    EXPECT_FALSE(s.holding());
    s.stepTaken();
    s.stepBack(801);
    EXPECT_EQ(s.restart(), 800u);
    EXPECT_FALSE(s.soundOn());
}

// The program's exit, held on: each seek back from the held end plays the
// recording again from its start, and when the hold lets go the exit goes
// on out with its code. Without a hold (the page) the exit goes out at once.
TEST(PlayWithSeeks, ASeekBackFromTheEndPlaysAgainThenTheExitGoesOn) {
    struct Case {
        std::vector<std::uint64_t> seeksAtEnd;  // the seeks back asked for at the end, in turn
        bool held;
    } cases[] = {{{}, true}, {{1}, true}, {{1, 700, 699}, true}, {{}, false}};
    for (const auto& c : cases) {
        int runs = 0, holds = 0;
        std::vector<std::uint64_t> again;
        auto program = [&] {
            ++runs;
            throw platform::dos::ProgramExit{3, ""};
        };
        auto atEnd = [&] {
            std::size_t k = static_cast<std::size_t>(holds++);
            if (k < c.seeksAtEnd.size()) throw hosts::viewer::ViewerRestart{c.seeksAtEnd[k]};
        };
        int code = -1;
        try {
            hosts::viewer::playWithSeeks([&](std::uint64_t at) { again.push_back(at); }, program,
                                         c.held ? std::function<void()>(atEnd) : std::function<void()>());
        } catch (const platform::dos::ProgramExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 3);
        EXPECT_EQ(again, c.seeksAtEnd);
        EXPECT_EQ(runs, static_cast<int>(c.seeksAtEnd.size()) + 1);
        EXPECT_EQ(holds, c.held ? runs : 0);
    }
    // A program that ends without an exit (the window closed) is not held.
    int holds = 0;
    hosts::viewer::playWithSeeks([](std::uint64_t) {}, [] {}, [&] { ++holds; });
    EXPECT_EQ(holds, 0);
}

}  // namespace

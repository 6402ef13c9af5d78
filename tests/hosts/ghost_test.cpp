// Ghosts: the file read back as written, every malformed or oversized one
// refused, and the race drawing the other run's face on the same level at
// the same retrace of it, translucent, in the host's copy alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/play_state.h"
#include "graphics/pictures.h"
#include "hosts/ghost/ghost_race.h"
#include "hosts/session/game_trail.h"
#include "hosts/session/ghost_path.h"

namespace {

using namespace hosts::session;

// A level of hopping as play makes it: five ticks in seven retraces, the
// face running one way, then jumping.
GhostLevel hoppingLevel(int level, int frames) {
    GhostLevel l{level, {}};
    int x = 150, hop = 0, velocity = -30, direction = level % 2 ? 1 : -1;
    for (int i = 0; i < frames; ++i) {
        int ticks = i % 7 == 2 || i % 7 == 5 ? 0 : 1;
        x = std::clamp(x + ticks * direction, 10, 290);
        hop += ticks * velocity;
        velocity += ticks;
        if (hop > 0) hop = 0, velocity = -30;
        l.frames.push_back({static_cast<std::uint32_t>(i), static_cast<std::int16_t>(x), static_cast<std::int16_t>(hop),
                            0, static_cast<std::uint8_t>(velocity < -8 ? 3 : 2)});
    }
    return l;
}

GhostPath sample() {
    GhostPath p;
    p.games.push_back({1, -550, {hoppingLevel(1, 3000), hoppingLevel(2, 200)}});
    // Steps of every size: the ends of the 16-bit range, retraces skipped.
    GhostLevel odd{3, {{5, 10, 0, 0, 0}, {6, 290, -32768, 32767, 4}, {40, 10, 32767, -32768, 1}, {41, -1, 1, -1, 0}}};
    p.games.push_back({3, 32767, {odd}});
    p.games.push_back({2, -32768, {}});
    return p;
}

TEST(GhostFile, ReadsBackAsWrittenAndPacksSmall) {
    const GhostPath path = sample();
    const std::vector<std::uint8_t> bytes = ghostBytes(path);
    EXPECT_EQ(readGhost(bytes), path);
    EXPECT_TRUE(looksLikeGhost(bytes));
    // Three thousand frames of steady hopping, about 43 seconds, pack to a few hundred bytes.
    EXPECT_LT(bytes.size(), 1000u);
    EXPECT_EQ(readGhost(ghostBytes(GhostPath{})), GhostPath{});
}

TEST(GhostFile, EveryCutAndEveryBadFieldIsRefused) {
    const std::vector<std::uint8_t> good = ghostBytes(sample());
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_THROW(readGhost(std::span(good.data(), n)), GhostError) << "cut to " << n << " bytes";
    // One level of three frames: 'P' 'L' 'G' 'H', version, 1 game, difficulty,
    // score (2), 1 level, level 1, 3 frames, the first, then the streams.
    const std::vector<std::uint8_t> small =
        ghostBytes({{{1, 0, {{1, {{0, 50, 0, 0, 0}, {1, 51, -30, 0, 3}, {2, 52, -59, 0, 3}}}}}}});
    ASSERT_EQ(readGhost(small).games.at(0).levels.at(0).frames.size(), 3u);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    const Case cases[] = {
        {"another magic", 0, 'X'},    {"a version to come", 4, 2},
        {"17 games", 5, 17},          {"difficulty 0", 6, 0},
        {"difficulty 4", 6, 4},       {"9 levels", 9, 9},
        {"level 0", 10, 0},           {"level 10", 10, 10},
        {"a face numbered 5", 16, 5}, {"more frames than there are", 11, 4},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bad = small;
        bad.at(c.at) = c.value;
        EXPECT_THROW(readGhost(bad), GhostError) << c.what;
    }
    std::vector<std::uint8_t> longer = small;
    longer.push_back(0);
    EXPECT_THROW(readGhost(longer), GhostError) << "a byte after the last game";
    // A count over its cap is refused before anything is made of it.
    std::vector<std::uint8_t> huge(small.begin(), small.begin() + 11);
    for (std::uint8_t b : {0xFF, 0xFF, 0xFF, 0x0F}) huge.push_back(b);
    try {
        readGhost(huge);
        ADD_FAILURE() << "a level of 33 million frames was read";
    } catch (const GhostError& e) {
        EXPECT_NE(e.message.find("more than"), std::string::npos) << e.message;
    }
    // The first stream (at 17: two bytes unpacked, three packed: a literal)
    // as a literal and a copy from nowhere, or from before its start.
    ASSERT_EQ(std::vector<std::uint8_t>(small.begin() + 17, small.begin() + 22),
              (std::vector<std::uint8_t>{2, 3, 1, 0, 0}));
    for (auto [distance, why] : {std::pair<std::uint8_t, const char*>{0, "from nowhere"}, {5, "more than"}}) {
        std::vector<std::uint8_t> copy(small.begin(), small.begin() + 17);
        for (std::uint8_t b : {4, 4, 0, 0, 0x80}) copy.push_back(b);
        copy.push_back(distance);
        copy.insert(copy.end(), small.begin() + 22, small.end());
        try {
            readGhost(copy);
            ADD_FAILURE() << "a copy from " << int(distance) << " back was read";
        } catch (const GhostError& e) {
            EXPECT_NE(e.message.find(why), std::string::npos) << e.message;
        }
    }
    EXPECT_THROW(readGhost(std::vector<std::uint8_t>(kMaxGhostBytes + 1, 'P')), GhostError);
}

// The live game, as play would tell the race: a game at `difficulty`, then
// `frames` frames of level `level`, one a retrace from `from`.
struct LiveGame {
    game::PlayState state;
    void start(hosts::ghost::GhostRace& race, int difficulty) {
        state.difficulty = static_cast<std::int16_t>(difficulty);
        race.gameStarted(state, 0);
    }
    void frames(hosts::ghost::GhostRace& race, int level, int n) {
        state.level = static_cast<std::int16_t>(level);
        for (int i = 0; i < n; ++i) race.framePlayed(state, 0, false);
    }
};

// The fingerprint and a ghost watch play side by side, each told of every
// frame, and either may go first.
TEST(GhostRecorder, WatchesBesideTheFingerprintAndGoesInAnyOrder) {
    for (bool trailFirst : {true, false}) {
        auto trail = std::make_unique<GameTrail>();
        auto ghost = std::make_unique<GhostRecorder>();
        game::PlayState s;
        game::playWatcher->gameStarted(s, 7);
        for (int i = 0; i < 3; ++i) game::playWatcher->framePlayed(s, 7, false);
        EXPECT_FALSE(trail->fingerprint().empty());
        ASSERT_EQ(ghost->path().games.size(), 1u);
        EXPECT_EQ(ghost->path().games[0].levels.at(0).frames.size(), 3u);
        if (trailFirst) {
            trail.reset();
        } else {
            ghost.reset();
        }
        game::playWatcher->framePlayed(s, 7, false);  // the one left is told, the one gone not
        if (ghost) {
            EXPECT_EQ(ghost->path().games[0].levels[0].frames.size(), 4u);
        }
        trail.reset();
        ghost.reset();
        EXPECT_EQ(game::playWatcher, nullptr);
    }
}

TEST(GhostRace, TheFaceOfTheSameRetraceOfTheSameLevel) {
    GhostPath path;
    path.games.push_back({1, 100, {hoppingLevel(1, 300), hoppingLevel(2, 50)}});
    path.games.push_back({1, 900, {hoppingLevel(1, 400)}});  // the best of easy
    path.games.push_back({2, 5000, {hoppingLevel(1, 10)}});
    hosts::ghost::GhostRace race(path, "Kari");
    LiveGame live;
    EXPECT_FALSE(race.inPlay(1));
    live.start(race, 1);
    live.frames(race, 1, 120);  // no host: the frames end on retraces 1..120
    // Retrace 121 shows the frame that ended on 120, the level's 120th.
    auto face = race.faceAt(121);
    ASSERT_TRUE(face);
    const GhostFrame& f = path.games[1].levels[0].frames[119];
    EXPECT_EQ(face->x, f.x);
    EXPECT_EQ(face->y, 160 + (f.hopOffset >> 3));
    EXPECT_EQ(face->tile, f.tile);
    EXPECT_EQ(race.note(), "Ghost: Kari 900 Kr");
    // A key may come while the next frame is made, the last one ended on
    // the retrace shown; between levels (no frame for three retraces) none.
    EXPECT_TRUE(race.inPlay(120));
    EXPECT_TRUE(race.inPlay(122));
    EXPECT_FALSE(race.faceAt(123));
    // Level 2: the ghost's best easy game never played it.
    live.frames(race, 2, 10);
    EXPECT_TRUE(race.inPlay(131));
    EXPECT_FALSE(race.faceAt(131));
    // A hard game races the hard one, and past its last frame none.
    live.start(race, 2);
    live.frames(race, 1, 10);
    ASSERT_TRUE(race.faceAt(141));
    EXPECT_EQ(race.faceAt(141)->x, path.games[2].levels[0].frames[9].x);
    live.frames(race, 1, 2);
    EXPECT_FALSE(race.faceAt(143));
    EXPECT_EQ(race.note(), "Ghost: Kari 5000 Kr");
    // A note given is shown as it is, in code page 865, cut to the band.
    hosts::ghost::GhostRace told(path, "Kari", "Dagens beste: Kåre, 1250 Kr " + std::string(30, '.'));
    EXPECT_EQ(told.note(), "Dagens beste: K\x86re, 1250 Kr " + std::string(11, '.'));
}

TEST(GhostRace, DrawnTranslucentInTheCopyAndHiddenByToggle) {
    graphics::resetPictures();
    graphics::preparePictures();
    GhostPath path;
    path.games.push_back({1, 150, {hoppingLevel(1, 100)}});
    hosts::ghost::GhostRace race(path, "Åse");
    LiveGame live;
    live.start(race, 1);
    live.frames(race, 1, 60);
    // A grey ramp, and a picture of one dark grey.
    platform::DisplayCapture shown;
    shown.mode = 0x13;
    for (int i = 0; i < 256; ++i) shown.dac[3 * i] = shown.dac[3 * i + 1] = shown.dac[3 * i + 2] = i / 4;
    shown.picture.assign(64000, 40);
    const platform::DisplayCapture before = shown;
    ASSERT_TRUE(race.drawOver(shown, 61));
    auto face = race.faceAt(61);
    ASSERT_TRUE(face);
    const std::uint16_t from = faceTile(face->tile);
    int drawn = 0;
    for (int y = 20; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            std::uint8_t now = shown.picture[y * 320 + x];
            const int r = y - face->y, c = x - face->x;
            const bool inFace = r >= 0 && r < 20 && c >= 0 && c < 20;
            const std::uint8_t tile = inFace ? graphics::SpriteSheet.block[from + r * 320 + c] : 0;
            if (!tile) {
                EXPECT_EQ(now, 40) << "(" << x << ", " << y << ") outside the face";
                continue;
            }
            // Half the face's colour and half the picture's, as near as the palette has it.
            const int half = ((shown.dac[3 * tile] & 0x3F) + 10 + 1) / 2;
            EXPECT_LE(std::abs(shown.dac[3 * now] - half), 1) << "(" << x << ", " << y << ")";
            ++drawn;
        }
    EXPECT_GT(drawn, 100);
    // The note, in the status band's lower half; its upper half is the game's.
    EXPECT_TRUE(std::equal(shown.picture.begin(), shown.picture.begin() + 11 * 320, before.picture.begin()));
    EXPECT_FALSE(std::equal(shown.picture.begin() + 11 * 320, shown.picture.begin() + 19 * 320,
                            before.picture.begin() + 11 * 320));
    race.toggle();
    platform::DisplayCapture hidden = before;
    EXPECT_FALSE(race.drawOver(hidden, 61));
    EXPECT_EQ(hidden, before);
    race.toggle();
    // Text mode and the screens between levels are left alone.
    platform::DisplayCapture text;
    text.picture.assign(4000, 7);
    EXPECT_FALSE(race.drawOver(text, 61));
    platform::DisplayCapture later = before;
    EXPECT_FALSE(race.drawOver(later, 64));
    EXPECT_EQ(later, before);
    graphics::resetPictures();
}

}  // namespace

// The player against libopenmpt on the same modules: when each row starts.
// Where this player leaves an effect without action on purpose (E6x pattern
// loop, EEx pattern delay), the harness shows that the two part ways there
// instead of failing.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "tests/sound/mod_file.h"
#include "tests/support/machine_fixture.h"

namespace {

struct RowStart {
    int position, row;
    double seconds;  // from the first row's start
    bool operator==(const RowStart&) const = default;
};

std::vector<RowStart>* collecting = nullptr;
hosts::headless::HeadlessHost* tracedHost = nullptr;
double firstTick = -1;

void recordRow() {
    const sound::ModPlayer& p = sound::modPlayer;
    if (p.tick != 1) return;
    double now = static_cast<double>(tracedHost->now()) / platform::kTimePerSecond;
    if (firstTick < 0) firstTick = now;
    collecting->push_back({p.songPosition, p.songRow, now - firstTick});
}

class Conformance : public MachineTest {
protected:
    std::vector<RowStart> ours(const std::string& bytes, double seconds) {
        dir.write("c.mod", bytes);
        platform::dos::setWorkingDirectory(dir.path());
        sound::resetGusCard();
        sound::detectCard();
        sound::resetCard();
        sound::initPlayer();
        EXPECT_EQ(sound::loadModule("c.mod", false), 0);
        std::vector<RowStart> rows;
        collecting = &rows;
        tracedHost = &host();
        firstTick = -1;
        sound::setTickListener(recordRow);
        sound::startMusic();
        host().advanceTo(now() + static_cast<platform::ProgramTime>(seconds * platform::kTimePerSecond));
        sound::stopMusic();
        sound::setTickListener(nullptr);
        return rows;
    }

    static std::vector<RowStart> openmpt(const std::string& bytes, double seconds) {
        openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(mod, nullptr);
        std::vector<RowStart> rows;
        if (!mod) return rows;
        openmpt_module_set_repeat_count(mod, -1);
        const int rate = 44100, chunk = 8;
        std::vector<std::int16_t> buffer(2 * chunk);
        int lastRow = -1, lastPosition = -1;
        for (long frames = 0; frames < seconds * rate; frames += chunk) {
            int position = openmpt_module_get_current_order(mod), row = openmpt_module_get_current_row(mod);
            if (row != lastRow || position != lastPosition) rows.push_back({position, row, double(frames) / rate});
            lastRow = row;
            lastPosition = position;
            if (openmpt_module_read_interleaved_stereo(mod, rate, chunk, buffer.data()) == 0) break;
        }
        openmpt_module_destroy(mod);
        return rows;
    }

    // The first row at which the two disagree, or -1: the order of rows must
    // match, and each row's length. A tempo command reprograms the PC's timer
    // at once, so here the row it stands in is already at the new tempo from
    // its first tick, while libopenmpt changes it from the second tick: those
    // rows' lengths are left out (and named in `tempoRows`).
    static int firstDifference(const std::vector<RowStart>& a, const std::vector<RowStart>& b, double tolerance,
                               const std::vector<std::pair<int, int>>& tempoRows = {}) {
        std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i].position != b[i].position || a[i].row != b[i].row) return static_cast<int>(i);
            if (i + 1 >= n) break;
            bool tempoRow =
                std::find(tempoRows.begin(), tempoRows.end(), std::pair{a[i].position, a[i].row}) != tempoRows.end();
            double lengthHere = a[i + 1].seconds - a[i].seconds, lengthThere = b[i + 1].seconds - b[i].seconds;
            if (!tempoRow && std::abs(lengthHere - lengthThere) > tolerance) return static_cast<int>(i);
        }
        return -1;
    }

    TempDir dir;
};

// Speed and tempo changes, a pattern break into the middle of a pattern,
// a position jump back, notes with slides and vibrato on the way.
ModFile timingModule() {
    ModFile m;
    m.song({0, 1, 2}, 3);
    m.sample(1, 200, 0, 200, 50);
    m.cell(0, 0, 0, 428, 1, 0xF, 3);  // speed 3
    m.cell(0, 4, 1, 320, 1, 0x4, 0x46);  // vibrato
    m.cell(0, 8, 0, 0, 0, 0xF, 0x96);  // tempo 150
    m.cell(0, 16, 2, 214, 1, 0xA, 0x02);  // volume slide
    m.cell(0, 20, 0, 0, 0, 0xD, 0x32);  // break to row 32 of position 1
    m.cell(1, 40, 0, 0, 0, 0xF, 8);  // speed 8
    m.cell(1, 48, 1, 0, 0, 0xF, 0x50);  // tempo 80
    m.cell(1, 60, 3, 404, 1, 0x3, 0x08);  // tone portamento
    m.cell(2, 10, 0, 0, 0, 0xF, 0x7D);  // tempo 125
    m.cell(2, 12, 0, 0, 0, 0xF, 6);  // speed 6
    m.cell(2, 30, 0, 0, 0, 0xB, 1);  // jump back to position 1
    return m;
}

TEST_F(Conformance, RowsStartWhenLibopenmptStartsThem) {
    std::string file = timingModule().file(3);
    auto a = ours(file, 40), b = openmpt(file, 40);
    ASSERT_GT(a.size(), 200u);
    ASSERT_GT(b.size(), 200u);
    // Ticks come from the PIT's divisor here and from 2.5 / tempo there: a
    // microsecond a tick apart at most, plus the reading's 8-frame steps.
    // Tempo commands at (position, row): 0/8, 1/48, 2/10, and 1/48 again after the jump back.
    int at = firstDifference(a, b, 0.0005, {{0, 8}, {1, 48}, {2, 10}});
    if (at >= 0)
        for (int i = std::max(0, at - 3); i < at + 2; ++i)
            std::printf("%d: here %d/%d %.4f  libopenmpt %d/%d %.4f\n", i, a[i].position, a[i].row, a[i].seconds,
                        b[i].position, b[i].row, b[i].seconds);
    EXPECT_EQ(at, -1) << "position " << a[at].position << " row " << a[at].row << ": " << a[at].seconds << " s here, "
                      << b[at].position << "/" << b[at].row << " at " << b[at].seconds << " s in libopenmpt";
}

// Position jumps name positions of the song: in a song of 24 positions
// over 20 patterns, B14 goes to position 20; one past the song's end
// starts it again.
TEST_F(Conformance, PositionJumpsGoWhereLibopenmptGoes) {
    for (std::uint8_t target : {0x14, 0x17, 0x18, 0x40}) {
        SCOPED_TRACE(int(target));
        ModFile m;
        m.song({}, 24);
        for (int i = 0; i < 24; ++i) m.bytes[952 + i] = static_cast<char>(i % 20);
        m.sample(1, 100, 0, 100, 40);
        m.cell(0, 0, 0, 428, 1, 0xF, 1);  // speed 1: many rows in a short time
        m.cell(3, 10, 1, 0, 0, 0xB, target);  // at position 3, and again at 23 (pattern 3)
        m.cell(19, 5, 2, 214, 1);
        std::string file = m.file(20);
        auto a = ours(file, 60), b = openmpt(file, 60);
        ASSERT_GT(a.size(), 2000u);
        int at = firstDifference(a, b, 0.0005);
        if (at >= 0)
            for (int i = std::max(0, at - 3); i < at + 2; ++i)
                std::printf("%d: here %d/%d %.4f  libopenmpt %d/%d %.4f\n", i, a[i].position, a[i].row, a[i].seconds,
                            b[i].position, b[i].row, b[i].seconds);
        EXPECT_EQ(at, -1);
        auto jump = std::find_if(a.begin(), a.end(), [](const RowStart& r) { return r.position == 3 && r.row == 10; });
        ASSERT_NE(jump + 1, a.end());
        EXPECT_EQ(jump[1].position, target < 24 ? target : 0);
        EXPECT_EQ(jump[1].row, 0);
    }
}

TEST_F(Conformance, PatternLoopAndPatternDelayDifferOnPurpose) {
    for (std::uint8_t param : {0x60, 0xE2}) {
        ModFile m;
        m.song({0, 1}, 2);
        m.cell(0, 4, 0, 0, 0, 0xE, 0x60);  // loop start here
        m.cell(0, 8, 0, 0, 0, 0xE, param == 0x60 ? 0x62 : param);  // loop twice / delay the row twice
        std::string file = m.file(2);
        auto a = ours(file, 20), b = openmpt(file, 20);
        int at = firstDifference(a, b, 0.0005);
        EXPECT_NE(at, -1) << "E" << std::hex << int(param) << " is left without action here: the rows must part ways";
        if (at >= 0) {
            // The loop sends libopenmpt back after row 8; the delay makes row 8 itself longer.
            EXPECT_EQ(a[at].row, param == 0x60 ? 9 : 8) << "they agree up to the effect's row";
            std::printf("[ harness ] E%02X: differs on purpose from row %d on (this player plays on)\n", param,
                        a[at].row);
        }
    }
}

}  // namespace

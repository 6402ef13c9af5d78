// The hi-score screen's passes run in the machine: the starfield's drift
// after the fourth channel's note, and the reveal's count of passes.
#include <gtest/gtest.h>

#include <sstream>

#include "game/play_state.h"
#include "hiscore/hiscore_screen.h"
#include "hiscore/hiscore_table.h"
#include "hosts/session/script.h"
#include "platform/dos.h"
#include "tests/support/machine_fixture.h"

namespace {

namespace dos = platform::dos;

class HiScorePasses : public MachineTest {
protected:
    // Runs the screen (no "banana.mod": the fourth channel stays silent)
    // until the key at `retrace`; gives the number of passes it made.
    int runUntilKeyAt(int retrace) {
        std::istringstream in(std::to_string(retrace) + " tap Space\n");
        powerOn({}, {}, hosts::session::parseScript(in, "keys"));
        dos::setWorkingDirectory(dir.path());
        std::filesystem::copy_file(std::filesystem::path(PLUMPEDAL_DATA_DIR) / "22.fnt", dir / "22.fnt",
                                   std::filesystem::copy_options::overwrite_existing);
        game::playState.score = 0;
        game::playState.difficulty = 1;
        hiscore::runHiScoreScreen();
        const auto& s = hiscore::hiScoreScreen;
        return 15 * (s.nextRow - 1) + (15 - s.countdown);
    }
    TempDir dir;
};

TEST_F(HiScorePasses, WithTheFourthChannelSilentTheDriftClimbsFromTenToThirtyTwoAndStays) {
    bool climbing = false, held = false;
    for (int retrace : {20, 25, 40, 80}) {
        int passes = runUntilKeyAt(retrace);
        climbing |= passes < 22;
        held |= passes > 22;
        ASSERT_GT(passes, 0);
        ASSERT_LT(passes, 150);
        EXPECT_EQ(hiscore::hiScoreScreen.offset, std::min(10 + passes, 32)) << passes << " passes";
    }
    EXPECT_TRUE(climbing && held) << "both sides of the 22nd pass";
}

}  // namespace

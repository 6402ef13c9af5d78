// libFuzzer target: any bytes as "Snurrbas.hi", loaded, placed against,
// drawn from and saved back; a short file is the run-time error stop.
#include "hiscore/hiscore_table.h"
#include "platform/dos.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzMachine machine;
    machine.write("Snurrbas.hi", data, size);
    hiscore::resetHiScoreTable();
    try {
        hiscore::loadHiScores();
        std::size_t letters = 0;
        for (const auto& e : hiscore::hiScoreTable.entries) letters += e.nameText().size();
        if (letters > 10 * hiscore::kMaxName) __builtin_trap();
        int rank = hiscore::placeScore(static_cast<std::int16_t>(size * 37));
        if (rank < 0 || rank > 9) __builtin_trap();
        hiscore::saveHiScores();
    } catch (const platform::dos::ProgramExit&) {}
    return 0;
}

#include "hosts/session/recording.h"

#include <utility>

#include "hosts/session/session_files.h"
#include "platform/display.h"
#include "platform/dos.h"
#include "version.h"

namespace hosts::session {

namespace dos = platform::dos;

namespace {

// The table's own bytes, when it is short enough to carry.
void readTable(Start& s) {
    // tableGiven without a table means the file is missing; tableGiven false means the table's
    // bytes are not carried at all.
    s.tableGiven = true;
    s.table.reset();
    dos::FileHandle f = -1;
    if (dos::openFile(kSessionFiles[6], dos::Access::Read, f) != 0) return;
    // The one byte beyond the limit is there to show a table that is too long; without it such a
    // table would look complete.
    std::vector<std::uint8_t> bytes(kMaxTableBytes + 1);
    std::size_t got = 0, total = 0;
    while (total < bytes.size() && dos::readFile(f, bytes.data() + total, bytes.size() - total, got) == 0 && got > 0)
        total += got;
    bool ok = got == 0 || total == bytes.size();
    dos::closeFile(f);
    // Unreadable or longer than the program reads: named by its hash alone.
    if (!ok || total > kMaxTableBytes) {
        s.tableGiven = false;
        return;
    }
    bytes.resize(total);
    s.table = std::move(bytes);
}

}  // namespace

Start startOfSession(std::uint32_t clockSeconds, std::size_t heapBytes, bool card) {
    Start s;
    s.format = kRecordingFormat;
    s.program = PLUMPEDAL_VERSION;
    s.clockSeconds = clockSeconds;
    s.heapBytes = heapBytes;
    s.card = card;
    for (std::size_t i = 0; i < std::size(kSessionFiles); ++i)
        s.files.push_back({kSessionFiles[i], hashOfSessionFile(i)});
    readTable(s);
    // A table that changed between its hash and its bytes is named by its hash alone.
    if (s.tableGiven && (s.table ? std::optional<Hash>(hashBytes(s.table->data(), s.table->size())) : std::nullopt) !=
                            s.files.back().hash)
        s.tableGiven = false;
    return s;
}

// These are the bytes writeDump puts in a file for the same capture. If dumpBytes changes its
// form, screens recorded before will differ.
Hash screenHash(std::uint64_t retrace) {
    std::vector<std::uint8_t> bytes = platform::dumpBytes(platform::captureDisplay(retrace));
    return hashBytes(bytes.data(), bytes.size());
}

Results resultsOfSession(std::optional<int> exitCode, const Hash& sound) {
    Results r;
    r.exitCode = exitCode;
    r.screen = screenHash(platform::host().retracesBegun());
    r.sound = sound;
    r.hiScores = hashOfSessionFile(6);
    return r;
}

}  // namespace hosts::session

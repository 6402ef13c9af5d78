#include "hosts/session/session_files.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/dos.h"

namespace hosts::session {

namespace dos = platform::dos;

const char* const kSessionFiles[7] = {"tp2.mod", "Game.mod", "banana.mod", "1.fnt", "22.fnt", "Kv.Pcx", "Snurrbas.hi"};

namespace {

// The most of each session file the program can read: a module's header,
// 128 patterns of 8 channels and 31 samples of 65,535 words; a font's
// table; the logo's header and 65,000 pixels of two bytes each, with the
// 4,001-byte chunk read ahead; the hi-score table. The logo's 256-colour
// marker, 769 bytes before its end, is read too (see hashOfSessionFile).
constexpr std::uint32_t kModuleMostRead = 1084 + 128 * 256 * 8 + 31 * 2 * 65535;
constexpr std::uint32_t kMostRead[7] = {
    kModuleMostRead, kModuleMostRead, kModuleMostRead, 2040, 4080, 128 + 2 * 65000 + 4001, 432};
static_assert(std::size(kMostRead) == std::size(kSessionFiles));
constexpr std::uint32_t kTailRead = 769;

}  // namespace

// The file's bytes through the emulated PC's own file access, so that the
// name means what it means to the program; no more of them than it can
// read. A file longer than that (a link to a huge file, say) is hashed in
// those bytes, its last 769 and its length as the program sees it; every
// other file is hashed whole, as it always was.
std::optional<Hash> hashOfSessionFile(std::size_t which) {
    dos::FileHandle f = -1;
    if (dos::openFile(kSessionFiles[which], dos::Access::Read, f) != 0) return std::nullopt;
    Hasher h;
    std::uint8_t buffer[65536];
    // Up to `count` bytes from where the file stands; false on a read error.
    auto take = [&](std::uint32_t count, std::uint32_t& taken) {
        for (taken = 0; taken < count;) {
            std::size_t got = 0;
            if (dos::readFile(f, buffer, std::min<std::size_t>(sizeof buffer, count - taken), got) != 0) return false;
            if (got == 0) break;
            h.add(buffer, got);
            taken += static_cast<std::uint32_t>(got);
        }
        return true;
    };
    std::uint32_t taken = 0, size = 0;
    std::size_t past = 0;
    bool ok = take(kMostRead[which], taken) && dos::readFile(f, buffer, 1, past) == 0;
    if (ok && past > 0) {
        // Longer than the program can read through: the bytes before its end, and its length.
        dos::fileSize(f, size);
        std::uint32_t from = std::max(kMostRead[which], size - std::min(size, kTailRead));
        ok = dos::seekFile(f, from) == 0 && take(size - from, taken);
        std::uint8_t length[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
        h.add(length, sizeof length);
    }
    dos::closeFile(f);
    if (!ok) return std::nullopt;
    return h.digest();
}

}  // namespace hosts::session

/*
 * Turns a ghost into compact bytes and back, and collects one while play goes on. GhostRecorder
 * fills a GhostPath: a game has to be started before its frames count. ghostBytes writes each
 * level's first frame whole and the later ones as five streams of differences, each squeezed by
 * pack. readGhost takes the same fields in the same order through Reader, undoes each stream with
 * unpack and adds the differences up again; what it refuses leaves as a GhostError. Nothing in the
 * bytes names a field, so a change to the writer's order needs the same change in the reader.
 */
#include "hosts/session/ghost_path.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/host.h"

namespace hosts::session {

namespace {

constexpr char kMagic[4] = {'P', 'L', 'G', 'H'};
constexpr std::size_t kStreams = 5;
// The limits follow from the token byte. A copy keeps its length less 3 in seven bits, so 80h is 3
// bytes and FFh is 130; a literal run keeps its count less one, so 00h is 1 byte and 7Fh is 128.
constexpr std::size_t kMinMatch = 3, kMaxMatch = 0x7F + kMinMatch, kMaxLiterals = 0x80;
constexpr std::size_t kWindow = 1 << 16;

// Folds the sign into the lowest bit, so small changes either way stay small numbers: 0, -1, 1, -2
// become 0, 1, 2, 3, and -64 to 63 fit one varint byte.
std::uint32_t zigzag(std::int32_t v) {
    return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
// The low bit chooses between xor with 0 and with all ones: 3 gives 1 ^ -1 = -2.
std::int32_t unzigzag(std::uint32_t v) { return static_cast<std::int32_t>(v >> 1) ^ -static_cast<std::int32_t>(v & 1); }

// Seven bits a byte, lowest first, with the high bit set on every byte but the last: 300 is
// written as ACh 02h.
void putVarint(std::vector<std::uint8_t>& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// Greedy, with a chain of earlier places for each three bytes: a level's
// stream is a few thousand bytes, so this takes no time worth counting.
std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out;
    // head holds the latest place seen for each 12-bit key and previous links a place to the one
    // before it with the same key; -1 ends a chain.
    std::vector<std::int32_t> head(1 << 12, -1), previous(in.size(), -1);
    // Reads three bytes from i, so a caller first makes sure they are there. Different bytes can
    // share a key, which is why the search still compares them.
    auto key = [&](std::size_t i) { return ((in[i] * 131u + in[i + 1]) * 131u + in[i + 2]) & 0xFFFu; };
    std::size_t literalsFrom = 0;
    // Writes the bytes waiting since literalsFrom, in runs of at most 128: 300 of them go out as
    // 128, 128 and 44. With none waiting it writes nothing.
    auto flushLiterals = [&](std::size_t to) {
        while (literalsFrom < to) {
            std::size_t n = std::min(kMaxLiterals, to - literalsFrom);
            out.push_back(static_cast<std::uint8_t>(n - 1));
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(literalsFrom),
                       in.begin() + static_cast<std::ptrdiff_t>(literalsFrom + n));
            literalsFrom += n;
        }
    };
    auto remember = [&](std::size_t i) {
        if (i + kMinMatch > in.size()) return;
        unsigned k = key(i);
        previous[i] = head[k];
        head[k] = static_cast<std::int32_t>(i);
    };
    for (std::size_t i = 0; i < in.size();) {
        std::size_t bestLength = 0, bestFrom = 0;
        if (i + kMinMatch <= in.size()) {
            // Bounds the work on a stream that repeats itself, where a chain can be very long.
            // Chains run from near to far, so the first place outside the window ends the search
            // too.
            int tries = 64;
            for (std::int32_t j = head[key(i)]; j >= 0 && tries-- > 0 && i - static_cast<std::size_t>(j) < kWindow;
                 j = previous[static_cast<std::size_t>(j)]) {
                // A match may run on into the bytes it is itself describing: ten equal bytes
                // become one literal and a copy of 9 from distance 1. Unpack relies on the same
                // overlap.
                std::size_t n = 0, most = std::min(kMaxMatch, in.size() - i);
                while (n < most && in[static_cast<std::size_t>(j) + n] == in[i + n]) ++n;
                // Only a longer match replaces the best, so among equals the nearest stays, with
                // the distance that takes the fewest bytes.
                if (n > bestLength) bestLength = n, bestFrom = static_cast<std::size_t>(j);
                if (n == most) break;
            }
        }
        if (bestLength < kMinMatch) {
            // Nothing is written yet: the byte joins those waiting from literalsFrom until a match
            // or the end flushes them.
            remember(i++);
            continue;
        }
        flushLiterals(i);
        out.push_back(static_cast<std::uint8_t>(0x80 | (bestLength - kMinMatch)));
        putVarint(out, static_cast<std::uint32_t>(i - bestFrom));
        // The places inside the copy are remembered as well, so a later match can begin in the
        // middle of it.
        for (std::size_t k = 0; k < bestLength; ++k) remember(i + k);
        i += bestLength;
        literalsFrom = i;
    }
    flushLiterals(in.size());
    return out;
}

// Reads a ghost with every count held to its cap and every byte checked
// to be there before it is taken.
struct Reader {
    std::span<const std::uint8_t> in;
    std::size_t at = 0;

    [[noreturn]] static void fail(const std::string& why) { throw GhostError{"not a ghost this game reads: " + why}; }
    std::uint8_t byte() {
        if (at >= in.size()) fail("it ends early");
        return in[at++];
    }
    // Takes at most five bytes, which can carry 35 bits; the sum is therefore kept in 64 bits and
    // held against the cap before it is narrowed.
    std::uint32_t varint(std::uint32_t most) {
        std::uint64_t v = 0;
        for (int shift = 0;; shift += 7) {
            if (shift > 28) fail("a number is too long");
            std::uint8_t b = byte();
            v |= std::uint64_t{b & 0x7Fu} << shift;
            if (!(b & 0x80)) break;
        }
        if (v > most) fail("a count of " + std::to_string(v) + " is more than " + std::to_string(most));
        return static_cast<std::uint32_t>(v);
    }
    // The cap of FFFFh is exactly the zigzag range of 16 bits: FFFEh is 32767 and FFFFh is -32768,
    // so the cast loses nothing.
    std::int16_t value16() {
        std::int32_t v = unzigzag(varint(0xFFFF));
        return static_cast<std::int16_t>(v);
    }
};

// The output has to come to exactly length bytes: each token is checked against it before it adds
// anything, and a shortfall is refused at the end.
std::vector<std::uint8_t> unpack(std::span<const std::uint8_t> in, std::size_t length) {
    std::vector<std::uint8_t> out;
    out.reserve(length);
    Reader r{in};
    while (r.at < in.size()) {
        std::uint8_t c = r.byte();
        if (c < 0x80) {
            std::size_t n = std::size_t{c} + 1;
            if (out.size() + n > length || r.at + n > in.size()) Reader::fail("a stream runs past its length");
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(r.at),
                       in.begin() + static_cast<std::ptrdiff_t>(r.at + n));
            r.at += n;
        } else {
            std::size_t n = (c & 0x7Fu) + kMinMatch;
            // The distance is capped by what has been written so far, so the copy below cannot
            // reach before the start of out. At the very start that leaves only 0, which is
            // refused next.
            std::size_t distance = r.varint(static_cast<std::uint32_t>(std::min(out.size(), kWindow)));
            if (distance == 0) Reader::fail("a copy from nowhere");
            if (out.size() + n > length) Reader::fail("a stream runs past its length");
            // One byte at a time, because the source may include bytes this same copy adds:
            // distance 1 repeats the last byte n times.
            for (std::size_t k = 0; k < n; ++k) out.push_back(out[out.size() - distance]);
        }
    }
    if (out.size() != length) Reader::fail("a stream is shorter than it says");
    return out;
}

}  // namespace

// Sheet offsets go in steps of 20, so 40 is face 2; all from 80 up count as face 4, which keeps
// the index within what readGhost accepts.
std::uint8_t faceIndex(std::uint16_t tileOffset) { return static_cast<std::uint8_t>(std::min(tileOffset / 20, 4)); }
std::uint16_t faceTile(std::uint8_t index) { return static_cast<std::uint16_t>(std::min<int>(index, 4) * 20); }

bool looksLikeGhost(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof kMagic && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
}

// Checks nothing: the numbers of games and levels go out as single bytes, so the path has to be
// within the header's caps already, and the retraces of a level have to rise.
std::vector<std::uint8_t> ghostBytes(const GhostPath& path) {
    std::vector<std::uint8_t> out(kMagic, kMagic + sizeof kMagic);
    out.push_back(kGhostVersion);
    out.push_back(static_cast<std::uint8_t>(path.games.size()));
    for (const GhostGame& g : path.games) {
        out.push_back(static_cast<std::uint8_t>(g.difficulty));
        // Goes through 16 signed bits so that a score below zero keeps its pattern: -2 is written
        // FEh FFh, and the reader casts it back.
        auto score = static_cast<std::uint16_t>(static_cast<std::int16_t>(g.score));
        out.push_back(static_cast<std::uint8_t>(score));
        out.push_back(static_cast<std::uint8_t>(score >> 8));
        out.push_back(static_cast<std::uint8_t>(g.levels.size()));
        for (const GhostLevel& l : g.levels) {
            out.push_back(static_cast<std::uint8_t>(l.level));
            putVarint(out, static_cast<std::uint32_t>(l.frames.size()));
            if (l.frames.empty()) continue;
            const GhostFrame& first = l.frames.front();
            putVarint(out, first.retrace);
            putVarint(out, zigzag(first.x));
            putVarint(out, zigzag(first.hopOffset));
            putVarint(out, zigzag(first.jumpHeight));
            out.push_back(first.tile);
            std::array<std::vector<std::uint8_t>, kStreams> streams;
            for (std::size_t i = 1; i < l.frames.size(); ++i) {
                const GhostFrame &a = l.frames[i - 1], &b = l.frames[i];
                // Retraces rise by at least one a frame, so one is taken off: 10, 11, 14 gives 0
                // and 2, and steady play gives a run of zeros that packs well.
                putVarint(streams[0], b.retrace - a.retrace - 1);
                // Changes of 16-bit values, wrapped to 16 bits: any step fits.
                putVarint(streams[1], zigzag(static_cast<std::int16_t>(b.x - a.x)));
                putVarint(streams[2], zigzag(static_cast<std::int16_t>(b.hopOffset - a.hopOffset)));
                putVarint(streams[3], zigzag(static_cast<std::int16_t>(b.jumpHeight - a.jumpHeight)));
                streams[4].push_back(b.tile);
            }
            for (const auto& s : streams) {
                std::vector<std::uint8_t> packed = pack(s);
                putVarint(out, static_cast<std::uint32_t>(s.size()));
                putVarint(out, static_cast<std::uint32_t>(packed.size()));
                out.insert(out.end(), packed.begin(), packed.end());
            }
        }
    }
    return out;
}

GhostPath readGhost(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxGhostBytes) Reader::fail("it is larger than " + std::to_string(kMaxGhostBytes) + " bytes");
    if (!looksLikeGhost(bytes)) Reader::fail("it does not start as one");
    Reader r{bytes, sizeof kMagic};
    if (std::uint8_t v = r.byte(); v != kGhostVersion)
        Reader::fail("it is of version " + std::to_string(v) + ", this game reads " + std::to_string(kGhostVersion));
    GhostPath path;
    // One allowance for the whole file, not for each level. The count of a level is capped by what
    // is left of it, so the subtraction below cannot wrap.
    std::uint32_t framesLeft = kMaxGhostFrames;
    std::size_t games = r.byte();
    if (games > kMaxGhostGames) Reader::fail("it has " + std::to_string(games) + " games");
    for (std::size_t gi = 0; gi < games; ++gi) {
        GhostGame& g = path.games.emplace_back();
        g.difficulty = r.byte();
        if (g.difficulty < 1 || g.difficulty > 3) Reader::fail("a game of difficulty " + std::to_string(g.difficulty));
        // The two are initialised in the order written, so the low byte is read first.
        std::uint16_t low = r.byte(), high = r.byte();
        g.score = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        std::size_t levels = r.byte();
        if (levels > kMaxGhostLevels) Reader::fail("a game has " + std::to_string(levels) + " levels");
        for (std::size_t li = 0; li < levels; ++li) {
            GhostLevel& l = g.levels.emplace_back();
            l.level = r.byte();
            if (l.level < 1 || l.level > kMaxGhostLevelNumber)
                Reader::fail("a level numbered " + std::to_string(l.level));
            std::uint32_t n = r.varint(framesLeft);
            framesLeft -= n;
            if (n == 0) continue;
            GhostFrame f;
            f.retrace = r.varint(kMaxGhostFrames);
            f.x = r.value16();
            f.hopOffset = r.value16();
            f.jumpHeight = r.value16();
            f.tile = r.byte();
            if (f.tile > 4) Reader::fail("a face numbered " + std::to_string(f.tile));
            l.frames.reserve(n);
            l.frames.push_back(f);
            std::array<std::vector<std::uint8_t>, kStreams> streams;
            for (auto& s : streams) {
                // A value is at most three bytes; the tile stream one.
                std::uint32_t length = r.varint((n - 1) * 3);
                std::uint32_t packed = r.varint(static_cast<std::uint32_t>(bytes.size() - r.at));
                s = unpack(bytes.subspan(r.at, packed), length);
                r.at += packed;
            }
            std::array<Reader, kStreams - 1> values{Reader{streams[0]}, Reader{streams[1]}, Reader{streams[2]},
                                                    Reader{streams[3]}};
            // The faces are plain bytes taken by index below, without a Reader, so their number is
            // settled here.
            if (streams[4].size() != n - 1) Reader::fail("the faces are not one a frame");
            for (std::uint32_t i = 1; i < n; ++i) {
                GhostFrame next = l.frames.back();
                // Both parts are at most kMaxGhostFrames and the sum is checked at once, so it
                // cannot wrap.
                next.retrace += values[0].varint(kMaxGhostFrames) + 1;
                if (next.retrace > kMaxGhostFrames) Reader::fail("a level longer than an hour");
                // Narrowing undoes the writer's wrap: a step from 32767 to -32768 was stored as 1,
                // and adding 1 here wraps to -32768 again.
                next.x = static_cast<std::int16_t>(next.x + values[1].value16());
                next.hopOffset = static_cast<std::int16_t>(next.hopOffset + values[2].value16());
                next.jumpHeight = static_cast<std::int16_t>(next.jumpHeight + values[3].value16());
                next.tile = streams[4][i - 1];
                if (next.tile > 4) Reader::fail("a face numbered " + std::to_string(next.tile));
                l.frames.push_back(next);
            }
            for (const Reader& v : values)
                if (v.at != v.in.size()) Reader::fail("a stream holds more than its frames");
        }
    }
    if (r.at != bytes.size()) Reader::fail("there is more after its last game");
    return path;
}

void GhostRecorder::gameStarted(const game::PlayState& s, std::uint32_t) {
    if (path_.games.size() >= kMaxGhostGames) return;
    GhostGame& g = path_.games.emplace_back();
    // Held to 1..3 because readGhost refuses a game of another difficulty.
    g.difficulty = std::clamp<int>(s.difficulty, 1, 3);
    g.score = s.score;
}

void GhostRecorder::framePlayed(const game::PlayState& s, std::uint32_t, bool) {
    if (path_.games.empty() || frames_ >= kMaxGhostFrames) return;
    GhostGame& g = path_.games.back();
    const platform::Host* host = platform::attachedHost();
    // Without a host the count of frames kept serves as the clock, one retrace a frame.
    const std::uint64_t retrace = host ? host->retracesBegun() : frames_;
    if (g.levels.empty() || g.levels.back().level != s.level) {
        if (g.levels.size() >= kMaxGhostLevels || s.level < 1 || s.level > kMaxGhostLevelNumber) return;
        g.levels.push_back({s.level, {}});
        // Makes the retrace of the level's first frame 0.
        levelStart_ = retrace;
    }
    GhostLevel& l = g.levels.back();
    GhostFrame f;
    // Capped in 64 bits before narrowing. In a level that runs on past the cap each frame gets the
    // same retrace, and so replaces the one before.
    f.retrace = static_cast<std::uint32_t>(std::min<std::uint64_t>(retrace - levelStart_, kMaxGhostFrames));
    // A frame that ended on the same retrace as the one before (none does
    // in play, which waits for one each frame) takes its place.
    if (!l.frames.empty() && f.retrace <= l.frames.back().retrace) l.frames.pop_back(), --frames_;
    f.x = s.player.x;
    f.hopOffset = s.player.hopOffset;
    f.jumpHeight = s.player.jumpHeight;
    f.tile = faceIndex(s.player.tile);
    l.frames.push_back(f);
    ++frames_;
    // Set again with each frame, so it ends as the score at the last frame recorded.
    g.score = s.score;
}

}  // namespace hosts::session

/*
 * Hashes a game while it is played. gameStarted begins a fresh hash, and each framePlayed packs
 * that frame's values into Bytes and adds them. The order and width of the fields therefore shape
 * the fingerprint: changing either changes it for the same play.
 */
#include "hosts/session/game_trail.h"

namespace hosts::session {

namespace {

// Little-endian, field by field: the same bytes on any machine and no padding.
struct Bytes {
    std::vector<std::uint8_t> out;
    // Only the low `bytes` bytes are kept: by default 300 goes in as 2C 01 and -1 as FF FF.
    void add(std::int32_t v, int bytes = 2) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    }
};

void addFlyer(Bytes& b, const game::Flyer& f, bool sky) {
    // A flyer that is away adds this one byte; one that is out adds 5, or 7 with its row.
    b.add(f.active, 1);
    if (!f.active) return;
    b.add(f.x);
    b.add(f.direction);
    if (sky) b.add(f.row);
}

}  // namespace

Hash GameTrail::fingerprint() const { return hash_ ? hash_->digest() : Hash{}; }

void GameTrail::gameStarted(const game::PlayState& s, std::uint32_t generator) {
    hash_ = std::make_unique<Hasher>();
    skipped_.clear();
    static constexpr char kTag[] = "plumpedal game 1";
    hash_->add(kTag, sizeof kTag - 1);
    Bytes b;
    b.add(static_cast<std::int32_t>(generator), 4);
    b.add(s.difficulty);
    hash_->add(b.out.data(), b.out.size());
}

void GameTrail::framePlayed(const game::PlayState& s, std::uint32_t generator, bool endKeys) {
    // Frames before the first gameStarted are ignored.
    if (!hash_) return;
    if (endKeys) skipped_.push_back(s.level);
    Bytes b;
    b.add(static_cast<std::int32_t>(generator), 4);
    b.add(s.level);
    b.add(s.score);
    b.add(s.countdown);
    b.add(s.quitRequested, 1);
    b.add(s.player.x);
    b.add(s.player.hopOffset);
    b.add(s.player.jumpHeight);
    // Targets count from 1, and kMaxTargets bounds the index.
    for (int i = 1; i <= s.targetCount() && i <= game::kMaxTargets; ++i) {
        const game::Target& t = s.targets[static_cast<std::size_t>(i)];
        b.add(t.x);
        b.add(t.speed);
        b.add(t.done, 1);
        b.add(t.hitsNeeded);
    }
    addFlyer(b, s.passingVehicle, false);
    addFlyer(b, s.skyFlyer, true);
    hash_->add(b.out.data(), b.out.size());
}

}  // namespace hosts::session

/*
 * Keeps a run's ghost as lowercase hex text and turns it back into bytes on the way out. Reading
 * hands out a ghost only when its run is verified, its text is within the size cap, the text
 * decodes and the session's own reader accepts the bytes; a row that fails any of these yields
 * none.
 */
#include "server/ghost_store.h"

#include <span>

#include "hosts/session/ghost_path.h"

namespace server {

namespace {

std::string hexText(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    // Unsigned, so that bytes from 0x80 up do not turn into negative indexes.
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::optional<std::string> fromHex(const std::string& text) {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    if (text.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

}  // namespace

void storeGhost(Database& db, const std::string& runId, const std::string& bytes) {
    // A second store for the same run leaves the first ghost in place and raises no error.
    db.query("INSERT INTO ghosts (run_id, ghost) VALUES (?1, ?2) ON CONFLICT (run_id) DO NOTHING",
             {runId, hexText(bytes)});
}

std::optional<std::string> runGhost(Database& db, const std::string& runId) {
    // Each byte takes two hex digits, hence the cap of twice kMaxGhostBytes on the text.
    auto rows = db.query(
        "SELECT g.ghost FROM ghosts g JOIN runs r ON r.id = g.run_id WHERE g.run_id = ?1 AND r.status = 'verified' "
        "AND LENGTH(g.ghost) <= ?2",
        {runId, static_cast<std::int64_t>(2 * hosts::session::kMaxGhostBytes)});
    if (rows.empty() || !rows[0][0]) return std::nullopt;
    std::optional<std::string> bytes = fromHex(*rows[0][0]);
    if (!bytes) return std::nullopt;
    // What goes out is what a game reads: anything else is left unserved.
    try {
        hosts::session::readGhost(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    } catch (const hosts::session::GhostError&) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace server

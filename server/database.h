// The table's database: SQLite in one file, or PostgreSQL for many machines.
// Both take the same SQL (placeholders ?1, ?2 ...; PostgreSQL's $1 is made
// from them) and give every value back as text, so the store above is
// written once. Values go in bound, never into the SQL text.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace server {

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Row = std::vector<std::optional<std::string>>;

// How long anything of the table's waits for the database before it says
// so as busy: a statement for a lock another process holds on the SQLite
// file, a request for a connection of its own. Long against any
// transaction of ours (a verifier's claim or verdict, a run queued: well
// under a millisecond), short enough that a process stuck on a lock
// someone forgot says so while its operator still looks.
inline constexpr std::chrono::seconds kLockWait{10};

// A statement that failed: the database's own message. `busy`: another
// process held the lock it needed for longer than the store waits.
struct DatabaseError {
    std::string message;
    bool busy = false;
};

class Database {
public:
    virtual ~Database() = default;
    // Runs one statement; the rows it returns, if any. A statement outside
    // BEGIN ... COMMIT is sent again when the connection to PostgreSQL was
    // found lost (the database restarted), so each must do no harm twice:
    // a read, or a write that its own WHERE makes a no-op the second time.
    virtual std::vector<Row> query(const std::string& sql, const std::vector<Value>& params = {}) = 0;
    // The rows a statement changed (after an UPDATE or DELETE without RETURNING).
    virtual std::int64_t changes() = 0;
    virtual bool postgres() const = 0;
};

// "postgresql://..." (or "postgres://...") for PostgreSQL, anything else is
// the name of an SQLite file.
std::unique_ptr<Database> openDatabase(const std::string& url);
// Each kind, as openDatabase picks it: a file (made if missing), a URL.
std::unique_ptr<Database> openSqlite(const std::string& file);
std::unique_ptr<Database> openPostgres(const std::string& url);

// BEGIN ... COMMIT around fn, rolled back when it throws. SQLite takes its
// write lock at the start, so two writers never meet half-way.
template <typename Fn>
auto inTransaction(Database& db, Fn fn) {
    db.query(db.postgres() ? "BEGIN" : "BEGIN IMMEDIATE");
    try {
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            db.query("COMMIT");
        } else {
            auto r = fn();
            db.query("COMMIT");
            return r;
        }
    } catch (...) {
        try {
            db.query("ROLLBACK");
        } catch (const DatabaseError&) {}
        throw;
    }
}

}  // namespace server

// SQLite: one file, shared by the server and the verifiers on one machine.
// WAL lets readers go on beside the one writer. A statement that finds the
// file locked by another process waits for it, up to kLockWait, then fails
// with a message that says so: never at once, never for ever.
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "server/database.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

class SqliteDatabase final : public Database {
public:
    explicit SqliteDatabase(const std::string& file) : file_(file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw DatabaseError{"cannot open " + file + ": " + message};
        }
        sqlite3_busy_handler(db_, &SqliteDatabase::busy, this);
        // Turning a new file to WAL takes it whole, and SQLite answers anyone
        // else who comes meanwhile (a verifier started with the server) with
        // SQLITE_BUSY at once, not through the busy handler; query() waits
        // and asks again. A file locked past that wait is let go again.
        try {
            query("PRAGMA journal_mode=WAL", {});
            query("PRAGMA synchronous=NORMAL", {});
            query("PRAGMA foreign_keys=ON", {});
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteDatabase() override { sqlite3_close(db_); }

    std::vector<Row> query(const std::string& sql, const std::vector<Value>& params) override {
        deadline_ = Clock::now() + kLockWait;
        sqlite3_stmt* st = nullptr;
        for (;;) {
            int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr);
            if (rc == SQLITE_OK) break;
            if ((rc & 0xff) != SQLITE_BUSY || !waitAgain()) fail(rc);
        }
        struct Finalize {
            sqlite3_stmt* st;
            ~Finalize() { sqlite3_finalize(st); }
        } finalize{st};
        for (std::size_t i = 0; i < params.size(); ++i) {
            int at = static_cast<int>(i + 1), rc = SQLITE_OK;
            if (auto* n = std::get_if<std::int64_t>(&params[i]))
                rc = sqlite3_bind_int64(st, at, *n);
            else if (auto* s = std::get_if<std::string>(&params[i]))
                rc = sqlite3_bind_text(st, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            else
                rc = sqlite3_bind_null(st, at);
            if (rc != SQLITE_OK) fail(rc);
        }
        // A statement of its own that was refused a lock did nothing and may
        // simply go again; inside BEGIN ... COMMIT the caller's transaction
        // fails with it (ours take their lock at BEGIN IMMEDIATE, which is
        // a statement of its own).
        const bool alone = sqlite3_get_autocommit(db_) != 0;
        std::vector<Row> rows;
        for (;;) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                if ((rc & 0xff) == SQLITE_BUSY && alone && rows.empty() && waitAgain()) {
                    sqlite3_reset(st);
                    continue;
                }
                fail(rc);
            }
            Row row;
            for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    std::int64_t changes() override { return sqlite3_changes(db_); }
    bool postgres() const override { return false; }

private:
    // SQLite's own handler sleeps up to 100 ms a try; ours polls in a few
    // milliseconds, as another process's transactions are that short.
    static int busy(void* self, int tries) {
        auto* me = static_cast<SqliteDatabase*>(self);
        if (Clock::now() >= me->deadline_) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 << std::min(tries, 3), 5)));
        return 1;
    }

    bool waitAgain() {
        if (Clock::now() >= deadline_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }

    [[noreturn]] void fail(int rc) {
        if ((rc & 0xff) == SQLITE_BUSY)
            throw DatabaseError{file_ + ": " + sqlite3_errmsg(db_) + ": another process held it for " +
                                    std::to_string(std::chrono::seconds(kLockWait).count()) + " s",
                                true};
        throw DatabaseError{sqlite3_errmsg(db_)};
    }

    std::string file_;
    sqlite3* db_ = nullptr;
    Clock::time_point deadline_;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& file) { return std::make_unique<SqliteDatabase>(file); }

}  // namespace server

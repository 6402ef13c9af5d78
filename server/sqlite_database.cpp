// SQLite: one file, shared by the server and the verifiers on one machine.
// WAL lets readers go on beside the one writer; a writer that finds the
// file locked waits for it rather than failing.
#include <sqlite3.h>

#include "server/database.h"

namespace server {

std::unique_ptr<Database> openSqlite(const std::string& file);

namespace {

class SqliteDatabase final : public Database {
public:
    explicit SqliteDatabase(const std::string& file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw DatabaseError{"cannot open " + file + ": " + message};
        }
        sqlite3_busy_timeout(db_, 10000);
        query("PRAGMA journal_mode=WAL", {});
        query("PRAGMA synchronous=NORMAL", {});
        query("PRAGMA foreign_keys=ON", {});
    }
    ~SqliteDatabase() override { sqlite3_close(db_); }

    std::vector<Row> query(const std::string& sql, const std::vector<Value>& params) override {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
            throw DatabaseError{sqlite3_errmsg(db_)};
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
            if (rc != SQLITE_OK) throw DatabaseError{sqlite3_errmsg(db_)};
        }
        std::vector<Row> rows;
        for (;;) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) throw DatabaseError{sqlite3_errmsg(db_)};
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
    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& file) { return std::make_unique<SqliteDatabase>(file); }

}  // namespace server

// PostgreSQL through libpq: the table's database when verifiers on many
// machines share its queue. Statements go as PQexecParams with text
// parameters; ?N in the SQL becomes $N. A statement that finds a lock held
// by another session waits for it up to kLockWait, as on SQLite, then
// fails as busy: never for ever.
#include <libpq-fe.h>

#include <cstdlib>
#include <string_view>

#include "server/database.h"

namespace server {

namespace {

std::string dollarPlaceholders(const std::string& sql) {
    std::string out;
    out.reserve(sql.size());
    for (char c : sql) out += c == '?' ? '$' : c;
    return out;
}

class PostgresDatabase final : public Database {
public:
    explicit PostgresDatabase(const std::string& url) : conn_(connect(url)) {
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string message = PQerrorMessage(conn_);
            PQfinish(conn_);
            throw DatabaseError{"cannot connect to PostgreSQL: " + message};
        }
        try {
            settings();
        } catch (...) {
            PQfinish(conn_);
            throw;
        }
    }
    ~PostgresDatabase() override { PQfinish(conn_); }

    std::vector<Row> query(const std::string& sql, const std::vector<Value>& params) override {
        std::vector<std::string> text(params.size());
        std::vector<const char*> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (auto* n = std::get_if<std::int64_t>(&params[i])) {
                text[i] = std::to_string(*n);
                values[i] = text[i].c_str();
            } else if (auto* s = std::get_if<std::string>(&params[i])) {
                values[i] = s->c_str();
            } else {
                values[i] = nullptr;
            }
        }
        const std::string statement = dollarPlaceholders(sql);
        // Outside a transaction the statement stands alone, and every such
        // statement the store sends may be sent twice (database.h).
        const bool alone = PQtransactionStatus(conn_) == PQTRANS_IDLE;
        PGresult* r = nullptr;
        for (int attempt = 0;; ++attempt) {
            r = PQexecParams(conn_, statement.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
            ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) break;
            std::string message = PQerrorMessage(conn_);
            const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            const bool lockHeld = state && std::string_view(state) == "55P03";  // lock_not_available
            PQclear(r);
            if (lockHeld) {
                while (!message.empty() && message.back() == '\n') message.pop_back();
                throw DatabaseError{message + ": another session held the lock for " +
                                        std::to_string(std::chrono::seconds(kLockWait).count()) + " s",
                                    true};
            }
            // A connection lost (the database restarted) is made again. A
            // statement of its own is sent once more on the new one; one
            // inside a transaction fails with it, and its caller starts the
            // transaction again.
            if (PQstatus(conn_) != CONNECTION_BAD) throw DatabaseError{message};
            PQreset(conn_);
            if (!alone || attempt == 1 || PQstatus(conn_) != CONNECTION_OK) throw DatabaseError{message};
            settings();
        }
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{r};
        const char* changed = PQcmdTuples(r);
        changes_ = changed && *changed ? std::strtoll(changed, nullptr, 10) : 0;
        std::vector<Row> rows;
        for (int i = 0, n = PQntuples(r); i < n; ++i) {
            Row row;
            for (int c = 0, m = PQnfields(r); c < m; ++c) {
                if (PQgetisnull(r, i, c))
                    row.emplace_back();
                else
                    row.emplace_back(std::string(PQgetvalue(r, i, c), static_cast<std::size_t>(PQgetlength(r, i, c))));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    std::int64_t changes() override { return changes_; }
    bool postgres() const override { return true; }

private:
    // A server that takes the connection and says nothing is given up
    // after kLockWait too; a connect_timeout in the URL comes after ours,
    // so it is the one kept.
    static PGconn* connect(const std::string& url) {
        const std::string seconds = std::to_string(std::chrono::seconds(kLockWait).count());
        const char* const keys[] = {"connect_timeout", "dbname", nullptr};
        const char* const values[] = {seconds.c_str(), url.c_str(), nullptr};
        return PQconnectdbParams(keys, values, 1);
    }

    // Each connection's own, made again with it.
    void settings() {
        query("SET client_min_messages = warning", {});
        query("SET lock_timeout = '" + std::to_string(std::chrono::milliseconds(kLockWait).count()) + "ms'", {});
    }

    PGconn* conn_;
    std::int64_t changes_ = 0;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& url) { return std::make_unique<PostgresDatabase>(url); }

}  // namespace server

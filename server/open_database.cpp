// The table's database by its name: the one place that tells the two kinds
// apart, so that the server, the verifiers, the tests and the benchmark
// open a name alike.
#include "server/database.h"

namespace server {

std::unique_ptr<Database> openDatabase(const std::string& url) {
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return openPostgres(url);
    return openSqlite(url);
}

}  // namespace server

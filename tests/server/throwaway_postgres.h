// A PostgreSQL database for one test program. Under ctest every program
// shares one throwaway cluster of the run (PLUMPEDAL_TEST_POSTGRES names
// the file tests/server/postgres_cluster.sh wrote) and gets a database of
// its own in it, dropped at the end. Run by hand, or asked for its own
// cluster (a case that restarts it), it makes one: initdb into a temporary
// folder, listening on 127.0.0.1 only on a free port, run as nobody when
// the tests run as root (PostgreSQL refuses root), stopped and removed at
// the end. Empty url() when Debian's server binaries are not installed.
#pragma once

#include <filesystem>
#include <string>

class ThrowawayPostgres {
public:
    struct OwnCluster {};
    ThrowawayPostgres();
    explicit ThrowawayPostgres(OwnCluster);
    ~ThrowawayPostgres();
    const std::string& url() const { return url_; }
    const std::string& whyNot() const { return whyNot_; }
    // Stops and starts the server again, as a restart of the database does
    // (its own cluster only: the run's is others' too).
    void restart();

private:
    void makeCluster();
    int run(const std::string& command) const;
    std::filesystem::path bin_, dir_;
    int port_ = 0;
    std::string url_, whyNot_, asUser_;
    std::string sharedUrl_, database_;  // the run's cluster, and this program's database in it
};

// A PostgreSQL cluster for one test program: initdb into a temporary
// folder, listening on 127.0.0.1 only on a free port, run as nobody when
// the tests run as root (PostgreSQL refuses root), stopped and removed at
// the end. Empty url() when Debian's server binaries are not installed.
#pragma once

#include <filesystem>
#include <string>

class ThrowawayPostgres {
public:
    ThrowawayPostgres();
    ~ThrowawayPostgres();
    const std::string& url() const { return url_; }
    const std::string& whyNot() const { return whyNot_; }
    // Stops and starts the server again, as a restart of the database does.
    void restart();

private:
    int run(const std::string& command) const;
    std::filesystem::path bin_, dir_;
    int port_ = 0;
    std::string url_, whyNot_, asUser_;
};

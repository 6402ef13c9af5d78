/*
 * Gives a test program a PostgreSQL database, either a new one inside a cluster already running or
 * one in a cluster it builds itself. The constructor picks the way from a state file named in the
 * environment, and failures are kept as text in whyNot_ instead of being thrown. sharedUrl_
 * records which way was taken: when it is set, restart() refuses and the destructor drops just the
 * database, otherwise the destructor stops the server and removes its folder.
 */
#include "tests/server/throwaway_postgres.h"

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "server/database.h"

namespace {

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in `a` is still 0, so the kernel picks an unused one, which getsockname then reads
    // back.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

ThrowawayPostgres::ThrowawayPostgres() {
    const char* state = std::getenv("PLUMPEDAL_TEST_POSTGRES");
    if (!state || !*state || !std::filesystem::exists(state)) {
        makeCluster();
        return;
    }
    std::ifstream in(state);
    std::string url, dir, why;
    // Three lines: url, folder, reason. The folder is read only to get to the reason, which
    // matters when the url is "none".
    std::getline(in, url) && std::getline(in, dir) && std::getline(in, why);
    if (url == "none" || url.rfind("postgresql://", 0) != 0) {
        whyNot_ = url == "none" ? why : std::string("the run's cluster is not said in ") + state;
        return;
    }
    // A name of this program's own: one per process, and ctest runs each
    // case in a process of its own.
    database_ = "case_" + std::to_string(getpid());
    try {
        auto db = server::openDatabase(url);
        // Process ids come round again, so an earlier process may have left a database of this
        // name.
        db->query("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
        db->query("CREATE DATABASE " + database_);
    } catch (const std::exception& e) {
        whyNot_ = std::string("cannot make a database in the run's cluster: ") + e.what();
        return;
    }
    // Set only once the database exists, so after a failure above the destructor has nothing to
    // drop.
    sharedUrl_ = url;
    // Swaps the database name after the last slash: ".../postgres" becomes ".../case_4711" in
    // process 4711.
    url_ = url.substr(0, url.rfind('/') + 1) + database_;
}

ThrowawayPostgres::ThrowawayPostgres(OwnCluster) { makeCluster(); }

void ThrowawayPostgres::makeCluster() {
    for (const char* v : {"15", "16", "17", "14", "13"})
        if (std::filesystem::exists(std::string("/usr/lib/postgresql/") + v + "/bin/initdb"))
            bin_ = std::string("/usr/lib/postgresql/") + v + "/bin";
    if (bin_.empty()) {
        whyNot_ = "PostgreSQL's server binaries (Debian's postgresql) are not installed";
        return;
    }
    char pattern[] = "/tmp/plumpedal-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        whyNot_ = "cannot make a folder for the cluster";
        return;
    }
    dir_ = pattern;
    if (geteuid() == 0) {
        passwd* nobody = getpwnam("nobody");
        // mkdtemp leaves the folder open to its owner alone, and initdb and the server run as
        // nobody.
        if (!nobody || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            whyNot_ = "cannot hand the cluster's folder to nobody";
            return;
        }
        asUser_ = "runuser -u nobody -- ";
    }
    port_ = freePort();
    if (run("'" + (bin_ / "initdb").string() + "' -D '" + (dir_ / "data").string() +
            "' -U postgres -A trust --no-sync -E UTF8 --locale=C >'" + (dir_ / "initdb.log").string() + "' 2>&1") !=
        0) {
        whyNot_ = "initdb failed (see " + (dir_ / "initdb.log").string() + ")";
        return;
    }
    // Serves as the first start too: the stop in it finds no server, and its status is ignored.
    restart();
    url_ = "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

int ThrowawayPostgres::run(const std::string& command) const { return std::system((asUser_ + command).c_str()); }

void ThrowawayPostgres::restart() {
    if (!sharedUrl_.empty()) {
        whyNot_ = "the run's cluster is not restarted: other cases use it";
        return;
    }
    std::string ctl = "'" + (bin_ / "pg_ctl").string() + "' -D '" + (dir_ / "data").string() + "' ";
    run(ctl + "-m fast stop >/dev/null 2>&1");
    // The same port_ each time keeps url_ valid across restarts. The socket goes in dir_, which
    // the server's user can write to.
    std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k '" + dir_.string() +
                          "' -c fsync=off -c max_connections=60";
    if (run(ctl + "-w -t 30 -l '" + (dir_ / "server.log").string() + "' -o \"" + options + "\" start >/dev/null") != 0)
        whyNot_ = "the cluster did not start (see " + (dir_ / "server.log").string() + ")";
}

ThrowawayPostgres::~ThrowawayPostgres() {
    if (!sharedUrl_.empty()) {
        try {
            server::openDatabase(sharedUrl_)->query("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
        } catch (const std::exception&) {
            // The cluster goes at the run's end, with what is left in it.
        }
        return;
    }
    if (dir_.empty()) return;
    if (!bin_.empty())
        run("'" + (bin_ / "pg_ctl").string() + "' -D '" + (dir_ / "data").string() +
            "' -m immediate stop >/dev/null 2>&1");
    // The error code keeps remove_all from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

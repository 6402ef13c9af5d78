// Clients that never finish a request: each opens connections to a server
// on loopback from an address of its own (the whole of 127/8 is this
// machine's) and sends one more header line now and then. A connection the
// server closes, at once or at its deadline, is opened again on the next
// round, as an attacker would. Bounded: they stop when the object goes.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

class SlowClients {
public:
    struct Group {
        std::string from;  // a loopback address to connect from
        int connections;
    };
    SlowClients(int port, std::vector<Group> groups, std::chrono::milliseconds every);
    ~SlowClients();
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

    // Connections made so far; those the server kept from one round to
    // the next, at the last round; the rounds done.
    int opened() const { return opened_; }
    int open() const { return open_; }
    int rounds() const { return rounds_; }

    // `count` addresses from 127.0.0.`first` on, `each` connections from each.
    static std::vector<Group> spread(int first, int count, int each);

private:
    struct Slot {
        std::string from;
        int fd = -1;
        int lines = 0;
    };
    void loop(std::chrono::milliseconds every);
    int port_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0}, open_{0}, rounds_{0};
    std::thread thread_;
};

// Raises this process's soft limit of open files to its hard one.
void raiseOpenFileLimit();

// Slow clients against the table, on both databases: 500 connections from
// many loopback addresses and 1,000 from one, each sending a header line a
// second and never finishing, while honest clients post their runs. A
// connection costs the server nothing until its request is whole, so the
// honest posts are answered; the one address keeps only its share of
// connections; a head or a body that trickles a byte a second is cut at
// its deadline all the same. (Their speed is bench/table_bench's.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "tests/server/slow_clients.h"
#include "tests/server/table_processes.h"
#include "tests/support/machine_fixture.h"

namespace {

using namespace table_test;
using nlohmann::json;

class Slow : public EmptyTable {};

// A connection that sends `start`, then one byte of `rest` a second: true
// when the server closed it while it was still sending, before `within`.
bool cutWhileTrickling(int port, const std::string& start, const std::string& rest, std::chrono::seconds within) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return close(fd), false;
    send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    const auto end = std::chrono::steady_clock::now() + within;
    bool cut = false;
    for (std::size_t i = 0; i < rest.size() && !cut && std::chrono::steady_clock::now() < end; ++i) {
        cut = send(fd, &rest[i], 1, MSG_NOSIGNAL) != 1;
        for (int wait = 0; wait < 20 && !cut; ++wait) {
            char c;
            ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
            cut = n == 0 || (n < 0 && errno != EAGAIN);
            if (n > 0) break;  // an answer: it was not cut, it was served
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    close(fd);
    return cut;
}

TEST_P(Slow, HonestPostsAreAnsweredWhileFifteenHundredSlowConnectionsHang) {
    constexpr int kHonest = 32;
    ServerProcess server(url_, dir_.path(), kNoLimits);
    auto c = server.client();
    // The honest runs, recorded at their challenges' clocks before the
    // slow clients come.
    std::vector<json> challenges;
    for (int i = 0; i < kHonest; ++i) challenges.push_back(challenge(c));
    std::vector<std::string> recordings(kHonest);
    {
        std::vector<std::thread> recorders;
        for (int t = 0; t < 8; ++t)
            recorders.emplace_back([&, t] {
                for (int i = t; i < kHonest; i += 8)
                    recordings[i] = recordRun(dir_.path(), challenges[i]["clock"], "run" + std::to_string(i));
            });
        for (auto& t : recorders) t.join();
    }

    SlowClients many(server.port(), SlowClients::spread(0, 125, 4), std::chrono::seconds(1));
    SlowClients one(server.port(), {{"127.0.1.250", 1000}}, std::chrono::seconds(1));
    ASSERT_TRUE(waitFor(60, [&] { return many.rounds() >= 2 && one.rounds() >= 2; }));
    // Heads and bodies that trickle, beside them.
    auto head = std::async(std::launch::async, [&] {
        return cutWhileTrickling(server.port(), "GET /api/table HTTP/1.1\r\n", std::string(200, 'X'),
                                 std::chrono::seconds(60));
    });
    auto body = std::async(std::launch::async, [&] {
        return cutWhileTrickling(server.port(),
                                 "POST /api/runs?token=" + challenges[0]["token"].get<std::string>() +
                                     " HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\nContent-Length: 200\r\n\r\n",
                                 std::string(200, 'X'), std::chrono::seconds(90));
    });

    std::vector<std::future<Posted>> posts;
    for (int i = 1; i < kHonest; ++i)
        posts.push_back(std::async(std::launch::async, [&, i] {
            auto own = server.client();
            own.set_read_timeout(30);
            return postRun(own, challenges[i]["token"], recordings[i]);
        }));
    for (std::size_t i = 0; i < posts.size(); ++i) {
        Posted p = posts[i].get();
        EXPECT_EQ(p.status, 202) << "honest post " << i << ": " << (p.status ? p.body : "no answer");
    }
    auto table = c.Get("/api/table");
    EXPECT_TRUE(table && table->status == 200) << "no table while the slow clients hang";
    // They were there all the while, and the one address kept only its share.
    EXPECT_GE(many.open(), 100) << "the slow clients from many addresses were not kept open";
    EXPECT_LE(one.open(), 128) << "one address kept " << one.open() << " connections";
    EXPECT_GE(one.opened(), 1000);
    EXPECT_TRUE(head.get()) << "a head sent a byte a second was never cut";
    EXPECT_TRUE(body.get()) << "a body sent a byte a second was never cut";
    EXPECT_TRUE(server.process().running());
}

INSTANTIATE_TEST_SUITE_P(Databases, Slow, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace

// The table's random bytes: a draw the kernel gives in pieces still ends
// whole, and a draw the kernel refuses is said at once.
#include "server/random_bytes.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

void ignore(int) {}

// The kernel gives a large draw in pieces: past its most at once, and
// where a signal (its handler without SA_RESTART) breaks it off. (A signal
// before the first byte, EINTR, comes only while the kernel's pool is not
// yet ready at boot: asked again the same way.)
TEST(RandomBytes, ADrawGivenInPiecesEndsWhole) {
    struct sigaction action {
    }, before{};
    action.sa_handler = ignore;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    std::atomic<bool> done = false;
    const pthread_t drawer = pthread_self();
    std::thread storm([&] {
        while (!done) pthread_kill(drawer, SIGUSR1);
    });
    std::vector<std::uint8_t> bytes(32 << 20);
    bool whole = true;
    for (int i = 0; i < 8 && whole; ++i) {
        std::fill(bytes.begin(), bytes.end(), 0);
        try {
            server::randomBytes(bytes.data(), bytes.size());
        } catch (const server::RandomError& e) {
            ADD_FAILURE() << e.message;
            whole = false;
        }
        // The last kilobyte too: zero throughout only if it was never drawn.
        EXPECT_TRUE(std::any_of(bytes.end() - 1024, bytes.end(), [](std::uint8_t b) { return b != 0; }));
    }
    done = true;
    storm.join();
    sigaction(SIGUSR1, &before, nullptr);
}

// A buffer the kernel cannot write to is the one refusal a test can ask
// of getrandom; a kernel without it (ENOSYS) is refused the same way.
TEST(RandomBytes, ARefusalOfTheKernelsIsThrownWithItsReason) {
#if defined(PLUMPEDAL_SANITIZED)
    GTEST_SKIP() << "the sanitizers check the buffer before the kernel does";
#endif
    try {
        server::randomBytes(nullptr, 16);
        ADD_FAILURE() << "no refusal";
    } catch (const server::RandomError& e) {
        EXPECT_EQ(e.message, "no random bytes from the kernel: Bad address");
    }
}

}  // namespace

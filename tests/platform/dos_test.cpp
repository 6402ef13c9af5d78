/*
 * Exercises the DOS layer from outside: the heap through its byte counts and returned addresses,
 * files through a temporary folder made the working directory, and the wording of a runtime error.
 * Calls that hand back a code are compared with it directly, while the OrStop variants and heap
 * errors end the program, so those run in a lambda given to stopCode, which yields the code of the
 * stop. The heap tests begin with resetHeap, since their expected figures are counted from the
 * arena size given there. The file tests also look at the folder through std::filesystem, so what
 * is really on disk is checked as well.
 */
#include "platform/dos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <set>

#include "tests/support/headless_run.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/test_helpers.h"

namespace {

namespace dos = platform::dos;

class HeapTest : public MachineTest {};

TEST_F(HeapTest, FreeMemoryIsExactlyTheArenaAndBlocksComeInGranules) {
    // 219999 is 27499 x 8 + 7, so an arena cut down to whole 8-byte granules would show up below
    // as 219992.
    dos::resetHeap(219999);
    EXPECT_EQ(dos::freeMemory(), 219999);
    void* a = dos::allocate(1);
    EXPECT_EQ(dos::freeMemory(), 219999 - 8);
    void* b = dos::allocate(65535);
    EXPECT_EQ(static_cast<std::uint8_t*>(b) - static_cast<std::uint8_t*>(a), 8);
    EXPECT_EQ(dos::freeMemory(), 219999 - 8 - 65536);  // a surface request spans 64 KiB
    // The sizes given back are those asked for, not the rounded ones. The release has to round 1
    // to 8 and 65535 to 65536 just as the allocation did, or the total would end up 7 and 1 bytes
    // short.
    dos::release(a, 1);
    dos::release(b, 65535);
    EXPECT_EQ(dos::freeMemory(), 219999);
    EXPECT_EQ(dos::largestFreeBlock(), 219999);  // the freed blocks merged again
}

TEST_F(HeapTest, ExhaustionIsRuntimeError203) {
    // One byte short of two 64 KiB blocks. After the first, 131071 - 65536 = 65535 bytes are free,
    // as many as the second call asks for, but its rounded size of 65536 no longer fits.
    dos::resetHeap(131071);
    dos::allocate(65535);
    EXPECT_EQ(stopCode([] { dos::allocate(65535); }), dos::error::HeapOverflow);
}

TEST_F(HeapTest, FirstFitReusesTheHoleAndLargestBlockSeesFragmentation) {
    dos::resetHeap(3 * 4096);
    void* a = dos::allocate(4096);
    void* b = dos::allocate(4096);
    // This block stays held to the end. It fills the arena, so the figures below come from the
    // holes left by a and b alone.
    dos::allocate(4096);
    dos::release(a, 4096);
    EXPECT_EQ(dos::freeMemory(), 4096);
    // 4000 is already a multiple of 8, so it takes exactly 4000 of the 4096 bytes at a's old
    // address and leaves 96 in front of b.
    EXPECT_EQ(dos::allocate(4000), a);
    EXPECT_EQ(dos::largestFreeBlock(), 96);  // what the hole had left over
    dos::release(b, 4096);
    EXPECT_EQ(dos::largestFreeBlock(), 96 + 4096);  // and b's block beside it
}

TEST_F(HeapTest, GivingBackWhatWasNotTakenIsRuntimeError204) {
    dos::resetHeap(4096);
    void* a = dos::allocate(64);
    dos::release(a, 64);
    EXPECT_EQ(stopCode([&] { dos::release(a, 64); }), dos::error::InvalidPointer);
    int local = 0;
    // The address of a local was never handed out by allocate, so it is refused like the block
    // given back twice.
    EXPECT_EQ(stopCode([&] { dos::release(&local, 8); }), dos::error::InvalidPointer);
}

class FileTest : public MachineTest {
protected:
    // This override hides the base's SetUp, which therefore has to be called by hand. The working
    // directory is set after it, so nothing done there can replace it.
    void SetUp() override {
        MachineTest::SetUp();
        dos::setWorkingDirectory(dir.path());
    }
    // GoogleTest builds a new fixture object for each test, so each one gets its own folder, made
    // before SetUp runs.
    TempDir dir;
};

TEST_F(FileTest, NamesMatchWithoutRegardToCase) {
    dir.write("tp2.mod", "music");
    dos::FileHandle h = dos::openFileOrStop("Tp2.mod", dos::Access::Read);
    char buffer[5];
    dos::readOrStop(h, buffer, 5);
    // The buffer has no terminating zero, so the length is given.
    EXPECT_EQ(std::string(buffer, 5), "music");
    dos::closeOrStop(h);
    // Creating by another spelling writes the same file.
    h = dos::createFileOrStop("TP2.MOD");
    dos::writeOrStop(h, "new", 3);
    dos::closeOrStop(h);
    // These two checks ask the host's file system, where a second spelling may be a second file. A
    // size of 3 rather than 5 also shows that creating cut off the old "music".
    EXPECT_FALSE(std::filesystem::exists(dir / "TP2.MOD"));
    EXPECT_EQ(std::filesystem::file_size(dir / "tp2.mod"), 3u);
}

TEST_F(FileTest, FailuresGiveTheirDosCodes) {
    // The folder's name differs in case from the one opened below, so error 5 rather than "not
    // found" shows that the match found it.
    std::filesystem::create_directory(dir / "Kv.Pcx");
    dir.write("short.fnt", "abc");
    dos::FileHandle h;
    EXPECT_EQ(dos::openFile("1.fnt", dos::Access::Read, h), dos::error::FileNotFound);
    EXPECT_EQ(dos::openFile("kv.pcx", dos::Access::Read, h), dos::error::AccessDenied);
    EXPECT_EQ(dos::openFile("../etc/passwd", dos::Access::Read, h), dos::error::PathNotFound);
    EXPECT_EQ(dos::openFile("..", dos::Access::Read, h), dos::error::PathNotFound);
    EXPECT_EQ(dos::openFile("", dos::Access::Read, h), dos::error::PathNotFound);
    EXPECT_EQ(stopCode([] { dos::openFileOrStop("1.fnt", dos::Access::Read); }), 2);
    EXPECT_EQ(stopCode([] {
                  dos::FileHandle f = dos::openFileOrStop("short.fnt", dos::Access::Read);
                  char buffer[10];
                  // Three bytes are there and ten are wanted: readOrStop makes a short read an
                  // error, while readFile reports the smaller count and returns 0.
                  dos::readOrStop(f, buffer, 10);
              }),
              100);
}

TEST_F(FileTest, RunsOutOfHandlesAfterFifteen) {
    dir.write("a", "x");
    dos::FileHandle h;
    // h is overwritten on each pass, so the earlier handles can only be given back by
    // closeAllFiles.
    for (int i = 0; i < dos::kMaxOpenFiles; ++i) ASSERT_EQ(dos::openFile("a", dos::Access::Read, h), 0);
    EXPECT_EQ(dos::openFile("a", dos::Access::Read, h), dos::error::TooManyOpenFiles);
    dos::closeAllFiles();
    EXPECT_EQ(dos::openFile("a", dos::Access::Read, h), 0);
    EXPECT_EQ(dos::closeFile(h), 0);
    EXPECT_EQ(dos::closeFile(h), dos::error::InvalidHandle);
}

// Whatever stands in a data file's place and is not a file (a FIFO would
// block the open for ever, a folder, a link that loops) is error 5 at once,
// as is a file the system will not open (injected: root opens anything).
TEST_F(FileTest, WhatIsNotAFileOrCannotBeOpenedIsAccessDeniedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((dir / "Game.mod").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "22.fnt");
    // The link's target is its own name in the same folder, so following it never ends.
    std::filesystem::create_symlink("Kv.Pcx", dir / "Kv.Pcx");
    dir.write("1.fnt", "glyphs");
    dos::FileHandle h;
    for (const char* name : {"Game.mod", "22.fnt", "Kv.Pcx"})
        for (dos::Access a : {dos::Access::Read, dos::Access::ReadWrite})
            EXPECT_EQ(dos::openFile(name, a, h), dos::error::AccessDenied) << name;
    for (int e : {EACCES, EIO, EPERM}) {
        // dosState outlives the loop, so the injected error must be cleared before the real open
        // further down.
        dos::dosState.failOpenErrno = e;
        dos::dosState.failOpenName = "1.fnt";
        EXPECT_EQ(dos::openFile("1.fnt", dos::Access::Read, h), dos::error::AccessDenied) << e;
    }
    dos::dosState.failOpenErrno = 0;
    ASSERT_EQ(dos::openFile("1.fnt", dos::Access::Read, h), 0);
    std::size_t got = 0;
    char buffer[16];
    EXPECT_EQ(dos::readFile(h, buffer, sizeof buffer, got), 0);  // blocking again, whole reads
    EXPECT_EQ(got, 6u);
}

// Writing never goes through a link planted in the folder: creating over one
// is refused, and a temporary file is never opened through one.
TEST_F(FileTest, WritesNeverFollowAPlantedLink) {
    TempDir elsewhere;
    elsewhere.write("victim", "precious");
    std::filesystem::create_symlink(elsewhere / "victim", dir / "made.new");
    dos::FileHandle h;
    EXPECT_EQ(dos::createFile("made.new", h), dos::error::AccessDenied);
    // Links at every name a temporary could take next: none is written through.
    for (int k = 0; k < 400; ++k)
        std::filesystem::create_symlink(elsewhere / "victim",
                                        dir / (".out.new" + std::to_string(::getpid()) + "-" + std::to_string(k)));
    std::filesystem::path temporary;
    int fd = dos::createTemporary(dir / "out", 0644, temporary);
    // Either outcome is allowed: a refusal, or a temporary under a name that no link occupies.
    // What counts is that the victim's content is unchanged afterwards.
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, "x", 1), 1);
        EXPECT_TRUE(dos::commitTemporary(fd, temporary, dir / "out"));
    }
    EXPECT_EQ(readFileBytes(elsewhere / "victim"), "precious");
}

// A temporary left by a killed run (process ids repeat in containers) is
// swept away; one a live save holds is left to it, and its name not reused.
TEST_F(FileTest, StaleTemporariesAreSweptAndLiveOnesLeftAlone) {
    std::string pid = std::to_string(::getpid());
    // Names with and without a counter, from this process id and from others, are all to go. The
    // next two files only resemble them: one has letters after ".out.new", the other belongs to
    // another target.
    std::vector<std::string> stale{".out.new" + pid, ".out.new" + pid + "-0", ".out.new1-7", ".out.new99"};
    for (const std::string& name : stale) dir.write(name, "left by a killed run");
    dir.write(".out.newest", "not ours");
    dir.write(".other.new1", "another file's");
    dir.write(".out.new2-2", "held");
    // A flock belongs to the open file, not to the process, so a lock taken here stands in the way
    // of createTemporary's own attempt just as another process's would.
    int held = ::open((dir / ".out.new2-2").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::filesystem::path temporary;
    int fd = dos::createTemporary(dir / "out", 0600, temporary);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ASSERT_TRUE(dos::commitTemporary(fd, temporary, dir / "out"));
    ::close(held);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"out", ".out.newest", ".other.new1", ".out.new2-2"}));
    EXPECT_EQ(readFileBytes(dir / "out"), "new");
    // The mode given to createTemporary must still be on the file after the commit.
    EXPECT_EQ(std::filesystem::status(dir / "out").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(RuntimeError, MessageHasThreeDigitCodeAndHexLocation) {
    std::string text = dos::runtimeErrorText(2, platform::dos::CallSite{});
    EXPECT_TRUE(text.starts_with("Runtime error 002 at ")) << text;
    // Only the length is compared, because the digits of the location are not fixed. The colon is
    // at 14 + 3 + 4 + 4 = 25.
    ASSERT_EQ(text.size(), std::string("Runtime error 002 at 0000:01A3.").size());
    EXPECT_EQ(text[25], ':');
    EXPECT_EQ(text.back(), '.');
    EXPECT_EQ(dos::runtimeErrorText(203, platform::dos::CallSite{}).substr(14, 3), "203");
}

}  // namespace

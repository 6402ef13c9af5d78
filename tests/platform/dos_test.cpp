#include "platform/dos.h"

#include <sys/stat.h>

#include "tests/support/machine_fixture.h"
#include "tests/support/test_helpers.h"

namespace {

namespace dos = platform::dos;

class HeapTest : public MachineTest {};

TEST_F(HeapTest, FreeMemoryIsExactlyTheArenaAndBlocksComeInGranules) {
    dos::resetHeap(219999);
    EXPECT_EQ(dos::freeMemory(), 219999);
    void* a = dos::allocate(1);
    EXPECT_EQ(dos::freeMemory(), 219999 - 8);
    void* b = dos::allocate(65535);
    EXPECT_EQ(static_cast<std::uint8_t*>(b) - static_cast<std::uint8_t*>(a), 8);
    EXPECT_EQ(dos::freeMemory(), 219999 - 8 - 65536);  // a surface request spans 64 KiB
    dos::release(a, 1);
    dos::release(b, 65535);
    EXPECT_EQ(dos::freeMemory(), 219999);
    EXPECT_EQ(dos::largestFreeBlock(), 219999);  // the freed blocks merged again
}

TEST_F(HeapTest, ExhaustionIsRuntimeError203) {
    dos::resetHeap(131071);
    dos::allocate(65535);
    EXPECT_EQ(stopCode([] { dos::allocate(65535); }), dos::error::HeapOverflow);
}

TEST_F(HeapTest, FirstFitReusesTheHoleAndLargestBlockSeesFragmentation) {
    dos::resetHeap(3 * 4096);
    void* a = dos::allocate(4096);
    void* b = dos::allocate(4096);
    dos::allocate(4096);
    dos::release(a, 4096);
    EXPECT_EQ(dos::freeMemory(), 4096);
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
    EXPECT_EQ(stopCode([&] { dos::release(&local, 8); }), dos::error::InvalidPointer);
}

class FileTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        dos::setWorkingDirectory(dir.path());
    }
    TempDir dir;
};

TEST_F(FileTest, NamesMatchWithoutRegardToCase) {
    dir.write("tp2.mod", "music");
    dos::FileHandle h = dos::openFileOrStop("Tp2.mod", dos::Access::Read);
    char buffer[5];
    dos::readOrStop(h, buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "music");
    dos::closeOrStop(h);
    // Creating by another spelling writes the same file.
    h = dos::createFileOrStop("TP2.MOD");
    dos::writeOrStop(h, "new", 3);
    dos::closeOrStop(h);
    EXPECT_FALSE(std::filesystem::exists(dir / "TP2.MOD"));
    EXPECT_EQ(std::filesystem::file_size(dir / "tp2.mod"), 3u);
}

TEST_F(FileTest, FailuresGiveTheirDosCodes) {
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
                  dos::readOrStop(f, buffer, 10);
              }),
              100);
}

TEST_F(FileTest, RunsOutOfHandlesAfterFifteen) {
    dir.write("a", "x");
    dos::FileHandle h;
    for (int i = 0; i < dos::kMaxOpenFiles; ++i) ASSERT_EQ(dos::openFile("a", dos::Access::Read, h), 0);
    EXPECT_EQ(dos::openFile("a", dos::Access::Read, h), dos::error::TooManyOpenFiles);
    dos::closeAllFiles();
    EXPECT_EQ(dos::openFile("a", dos::Access::Read, h), 0);
    EXPECT_EQ(dos::closeFile(h), 0);
    EXPECT_EQ(dos::closeFile(h), dos::error::InvalidHandle);
}

TEST(RuntimeError, MessageHasThreeDigitCodeAndHexLocation) {
    std::string text = dos::runtimeErrorText(2, platform::dos::CallSite{});
    EXPECT_TRUE(text.starts_with("Runtime error 002 at ")) << text;
    ASSERT_EQ(text.size(), std::string("Runtime error 002 at 0000:01A3.").size());
    EXPECT_EQ(text[25], ':');
    EXPECT_EQ(text.back(), '.');
    EXPECT_EQ(dos::runtimeErrorText(203, platform::dos::CallSite{}).substr(14, 3), "203");
}

}  // namespace

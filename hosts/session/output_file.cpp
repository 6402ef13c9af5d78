/*
 * Writes a file so that its name shows the new content only once everything is in. The constructor
 * opens a temporary beside the target, or the target itself when it is a device or pipe; write and
 * seek work on that stream, and commit flushes it and moves it into place. An empty temporary_
 * marks the in-place case throughout. Failures reach the caller as OutputError, and an object
 * destroyed before commit removes its temporary.
 */
#include "hosts/session/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "hosts/session/script.h"
#include "platform/dos.h"
#include "platform/host.h"

namespace hosts::session {

namespace dos = platform::dos;

namespace {
// Sound comes in 4 KiB pieces; a larger buffer saves most of the system calls.
constexpr std::size_t kBufferBytes = 256 * 1024;
}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    struct stat st {};
    int fd = -1;
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device or pipe (/dev/null, a FIFO): written in place, never replaced.
        fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // Made new beside its place, never through a link planted there.
        fd = dos::createTemporary(target_, 0644, temporary_);
    }
    if (fd < 0) fail();
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        fail();
    }
    buffer_ = std::make_unique<char[]>(kBufferBytes);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
}

// Takes its reason from errno as it stands, so nothing that may change errno should come between
// the failed call and this one; zero leaves the reason off.
void OutputFile::fail() const {
    std::string why = errno ? std::string(": ") + std::strerror(errno) : "";
    throw OutputError{"cannot write " + quotedText(target_.string()) + why};
}

// After commit file_ is null and nothing happens here. Otherwise fclose may still flush through
// buffer_, which lives until this body has ended.
OutputFile::~OutputFile() {
    if (file_) {
        std::fclose(file_);
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
    }
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
}

void OutputFile::seek(long offset) {
    if (temporary_.empty()) return;  // a device or pipe has no place to go back to
    if (std::fseek(file_, offset, SEEK_SET) != 0) fail();
}

void OutputFile::commit() {
    // A write the buffer took but the disk refused shows only here.
    errno = 0;
    // Both tests are needed: ferror remembers an earlier failed write even when this last flush
    // succeeds.
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    int saved = errno;
    if (temporary_.empty()) {
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        if (!ok) {
            errno = saved ? saved : errno;
            fail();
        }
        return;
    }
    // The second descriptor keeps the file open past fclose, for commitTemporary to work on.
    int fd = ::dup(::fileno(file_));
    std::fclose(file_);
    file_ = nullptr;
    if (!ok || fd < 0) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary_.c_str());
        errno = saved;
        fail();
    }
    if (!dos::commitTemporary(fd, temporary_, target_)) fail();
}

void writeDump(const std::filesystem::path& file, const platform::DisplayCapture& capture) {
    OutputFile out(file);
    out.write(platform::dumpBytes(capture));
    out.commit();
}

namespace {

// Lowest byte first: 176400 (0x2B110) in 4 bytes gives 10 B1 02 00.
void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> wavHeader(std::uint64_t frames) {
    // A frame is 4 bytes, so 44100 frames give 176400. The cap keeps 36 + data below from wrapping
    // round 32 bits on a very long recording.
    std::uint32_t data = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames * 4, 0xFFFFFFFF - 36));
    std::vector<std::uint8_t> h;
    for (char c : std::string_view("RIFF")) h.push_back(static_cast<std::uint8_t>(c));
    putLe(h, 36 + data, 4);
    for (char c : std::string_view("WAVEfmt ")) h.push_back(static_cast<std::uint8_t>(c));
    putLe(h, 16, 4);
    putLe(h, 1, 2);  // PCM
    putLe(h, 2, 2);  // stereo
    putLe(h, platform::kSampleRate, 4);
    putLe(h, platform::kSampleRate * 4, 4);
    putLe(h, 4, 2);
    putLe(h, 16, 2);
    for (char c : std::string_view("data")) h.push_back(static_cast<std::uint8_t>(c));
    putLe(h, data, 4);
    return h;
}

}  // namespace hosts::session

/*
 * Writes the headless host's results so that a regular file appears under its name only once it is
 * whole. OutputFile sends bytes through a stdio buffer to a temporary beside the target; commit()
 * renames that over the target, and destruction without commit() deletes it. Devices and pipes get
 * the bytes directly. The dump and PNG writers each run this cycle once, while wavHeader() only
 * builds bytes in memory.
 */
#include "platform/host/headless/output_file.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/host.h"
#include "platform/host/png/png_file.h"

namespace headless {

namespace {
// Sound comes in 4 KiB pieces; a larger buffer saves most of the system calls.
constexpr std::size_t kBufferBytes = 256 * 1024;
}  // namespace

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    std::error_code ec;
    auto status = std::filesystem::status(target_, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        // A device or pipe (/dev/null, a FIFO): written in place, never replaced.
        open(target_);
        return;
    }
    // In the target's own folder, so that the rename in commit() stays within one file system. For
    // out.wav and process 1234 this is out.wav.part1234.
    temporary_ = target_;
    temporary_ += ".part" + std::to_string(::getpid());
    open(temporary_);
}

void OutputFile::open(const std::filesystem::path& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw OutputError{"cannot write \"" + target_.string() + "\""};
    buffer_ = std::make_unique<char[]>(kBufferBytes);
    // Has to come before the first write. The stream uses buffer_ until fclose(), so the buffer
    // must live at least that long.
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes);
}

OutputFile::~OutputFile() {
    if (file_) {
        std::fclose(file_);
        std::error_code ec;
        if (!temporary_.empty()) std::filesystem::remove(temporary_, ec);
    }
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        throw OutputError{"cannot write \"" + target_.string() + "\""};
}

void OutputFile::seek(long offset) {
    if (temporary_.empty()) return;  // a device or pipe has no place to go back to
    if (std::fseek(file_, offset, SEEK_SET) != 0) throw OutputError{"cannot write \"" + target_.string() + "\""};
}

void OutputFile::commit() {
    // fclose() flushes the last buffered bytes, so a full disk may show only here. The target is
    // replaced only if this succeeds.
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    std::error_code ec;
    if (temporary_.empty()) {
        if (!ok) throw OutputError{"cannot write \"" + target_.string() + "\""};
        return;
    }
    if (ok) std::filesystem::rename(temporary_, target_, ec);
    if (!ok || ec) {
        std::filesystem::remove(temporary_, ec);
        throw OutputError{"cannot write \"" + target_.string() + "\""};
    }
}

void writeDump(const std::filesystem::path& file, const platform::DisplayCapture& capture) {
    OutputFile out(file);
    out.write(platform::dumpBytes(capture));
    out.commit();
}

void writePng(const std::filesystem::path& file, const platform::RgbImage& image) {
    OutputFile out(file);
    // Throwing before commit() leaves it to the destructor to delete the half-written picture.
    if (!pngfile::write(out.stream(), {image.width, image.height, image.rgb}))
        throw OutputError{"cannot write \"" + file.string() + "\""};
    out.commit();
}

namespace {

void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    // Lowest byte first: 0x1234 in two bytes goes out as 34 12.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> wavHeader(std::uint64_t frames) {
    // Four bytes a frame: 1000 frames give 4000 here and 4036 in the RIFF size. The cap keeps 36 +
    // data within 32 bits.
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

}  // namespace headless

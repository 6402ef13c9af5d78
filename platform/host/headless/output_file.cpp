#include "platform/host/headless/output_file.h"

#include <unistd.h>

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
    temporary_ = target_;
    temporary_ += ".part" + std::to_string(::getpid());
    open(temporary_);
}

void OutputFile::open(const std::filesystem::path& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw OutputError{"cannot write \"" + target_.string() + "\""};
    buffer_ = std::make_unique<char[]>(kBufferBytes);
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
    if (!pngfile::write(out.stream(), {image.width, image.height, image.rgb}))
        throw OutputError{"cannot write \"" + file.string() + "\""};
    out.commit();
}

}  // namespace headless

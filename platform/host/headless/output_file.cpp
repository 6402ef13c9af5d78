#include "platform/host/headless/output_file.h"

#include <png.h>
#include <unistd.h>

#include <vector>

namespace headless {

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    temporary_ = target_;
    temporary_ += ".part" + std::to_string(::getpid());
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (!file_) throw OutputError{"cannot write \"" + target_.string() + "\""};
}

OutputFile::~OutputFile() {
    if (file_) {
        std::fclose(file_);
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
    }
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        throw OutputError{"cannot write \"" + target_.string() + "\""};
}

void OutputFile::seek(long offset) {
    if (std::fseek(file_, offset, SEEK_SET) != 0) throw OutputError{"cannot write \"" + target_.string() + "\""};
}

void OutputFile::commit() {
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    std::error_code ec;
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
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw OutputError{"cannot write \"" + file.string() + "\": out of memory"};
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw OutputError{"cannot write \"" + file.string() + "\""};
    }
    png_init_io(png, out.stream());
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    out.commit();
}

}  // namespace headless

// embed: a stored picture block as C++ data the program carries.
//   embed INPUT.rix NAME OUTPUT.cpp
// defines graphics::EmbeddedPicture NAME with the file's bytes at its start,
// and the constant kStoredNAME that a reset copies back over it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "hosts/session/exit_status.h"

namespace status = hosts::session::exit_status;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: embed INPUT NAME OUTPUT.cpp\n", stderr);
        return status::Usage;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes.empty() || bytes.size() > 65536) {
        std::fprintf(stderr, "embed: cannot read %s, or it does not fit a 64 KiB block\n", argv[1]);
        return status::Failure;
    }
    std::FILE* out = std::fopen(argv[3], "w");
    if (!out) {
        std::fprintf(stderr, "embed: cannot write %s\n", argv[3]);
        return status::Failure;
    }
    std::fprintf(out, "// Made by tools/generators/embed from %s; redraw with tools/generators/picgen, not here.\n",
                 argv[1]);
    std::fprintf(out, "#include \"graphics/pictures.h\"\n\nnamespace graphics {\n\n");
    std::fprintf(out, "extern const EmbeddedPicture kStored%s = {{\n", argv[2]);
    for (std::size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%u,%s", bytes[i], i % 32 == 31 ? "\n" : "");
    std::fprintf(out, "\n}};\nEmbeddedPicture %s = kStored%s;\n\n}  // namespace graphics\n", argv[2], argv[2]);
    return std::fclose(out) == 0 ? status::Ok : status::Failure;
}

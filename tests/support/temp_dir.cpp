/*
 * Makes a uniquely named directory under the system's temporary folder, fills it on request and
 * deletes it with its contents on destruction.
 */
#include <cstdlib>
#include <fstream>

#include "tests/support/machine_fixture.h"

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plumpedal-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away its own access, which would stop the removal. The error_code
    // forms keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << bytes;
}

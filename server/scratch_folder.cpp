/*
 * Ties the verifier's scratch folder and each replay's folder to the lifetime of an object.
 * ScratchFolder picks or makes its path, locks it, checks that it can be written to, and only then
 * clears out old replay folders, since before the lock they could belong to a running verifier.
 * RunFolder names its folders with the same prefix that this clearing looks for.
 */
#include "server/scratch_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace server {

namespace {

namespace fs = std::filesystem;

// Each replay's folder is "run-" and six letters of mkdtemp's.
constexpr const char* kRunPrefix = "run-";

// Call it before anything else that may change errno, such as close().
std::string reason() { return std::strerror(errno); }

}  // namespace

bool removeTree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return !ec;
}

ScratchFolder::ScratchFolder(const std::optional<fs::path>& given, const fs::path& temporary) {
    std::error_code ec;
    if (given) {
        path_ = fs::absolute(*given, ec);
        if (ec || !fs::is_directory(path_, ec))
            throw ScratchError{"the scratch folder " + given->string() + " is not a folder"};
    } else {
        // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own.
        std::string pattern = (fs::absolute(temporary, ec) / "plumpedal-verifier-XXXXXX").string();
        if (ec || !::mkdtemp(pattern.data()))
            throw ScratchError{"cannot make a scratch folder in " + temporary.string() + ": " + reason()};
        path_ = pattern;
        made_ = true;
    }
    // The lock lasts as long as this descriptor is open; O_CLOEXEC keeps it from passing to a
    // program the verifier executes.
    lock_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        std::string why = errno == EWOULDBLOCK ? "another verifier uses it" : reason();
        if (lock_ >= 0) ::close(lock_);
        // A destructor does not run for a constructor that throws, so the new folder is removed
        // here.
        if (made_) removeTree(path_);
        throw ScratchError{"cannot take the scratch folder " + path_.string() + ": " + why};
    }
    if (::access(path_.c_str(), W_OK | X_OK) != 0) {
        std::string why = reason();
        ::close(lock_);
        throw ScratchError{"cannot write in the scratch folder " + path_.string() + ": " + why};
    }
    // Held by nobody before us: a replay's folder in it is a killed verifier's.
    for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(kRunPrefix, 0) == 0) removeTree(it->path());
}

ScratchFolder::~ScratchFolder() {
    // Removed while the lock is still held; a given folder stays.
    if (made_) removeTree(path_);
    ::close(lock_);
}

RunFolder::RunFolder(const fs::path& scratch) {
    std::string pattern = (scratch / (std::string(kRunPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw ScratchError{"cannot make a folder in " + scratch.string() + ": " + reason()};
    path_ = pattern;
}

RunFolder::~RunFolder() { removeTree(path_); }

}  // namespace server

/*
 * Provides DOS-like files, exits and a heap on top of POSIX calls. File calls use handles that
 * index slots in dosState and return an error code; their OrStop forms pass a failure to
 * runtimeError, which prints it, closes the open files and throws ProgramExit. Saves go another
 * way: replaceFileStart fills a locked temporary beside the target and renames it over the old
 * file, and UpdateLock lets cooperating processes take turns. The heap is a first-fit allocator
 * over one arena that resetHeap sets up, with its free blocks kept in order of offset.
 */
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/vga.h"

namespace platform::dos {

DosState dosState;
HeapState heapState;

// --- exit and the run-time error stop ---

void exitProgram(int code) { throw ProgramExit{code, {}}; }

std::string runtimeErrorText(int code, CallSite where) {
    std::string_view file = where.file;
    if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;  // FNV-1a of the source file's name
    for (char c : file) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code, static_cast<unsigned>(hash & 0xFFFF),
                  static_cast<unsigned>(where.line & 0xFFFF));
    return text;
}

// Does not return: it ends in a throw, and callers such as allocate rely on that to have no value
// to give back.
void runtimeError(int code, CallSite where) {
    std::string text = runtimeErrorText(code, where);
    // DOS writes it through the BIOS, so it shows in either video mode.
    console::ConsoleState saved = console::consoleState;
    console::setDirectVideo(false);
    // In the picture the attribute is stored as the pixel value itself, so the message gets a
    // colour of its own, whatever the program had set.
    if (vga::videoMode() == vga::kGraphicsMode) console::setTextAttribute(0x0F);
    console::writeLine(text);
    console::consoleState = saved;
    closeAllFiles();
    throw ProgramExit{code, text};
}

// --- files ---

namespace {

// Keeps names inside the working directory. A NUL is refused as well, since it would cut the name
// short once it is passed on as a C string.
bool isBareName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

// The directory entry the name means: an exact match first, otherwise the
// first entry, in byte order, that matches without regard to case.
std::string resolveName(std::string_view name) {
    std::string wanted(name);
    std::string found;
    if (DIR* dir = opendir(dosState.workingDirectory.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string_view candidate = entry->d_name;
            if (candidate == wanted) {
                found = wanted;
                break;
            }
            // readdir gives entries in no fixed order, so the smallest name is kept to make the
            // choice repeatable. For "KV.PCX", with "kv.pcx" and "Kv.Pcx" both present, "Kv.Pcx"
            // wins because 'K' sorts before 'k'.
            if (strcasecmp(entry->d_name, wanted.c_str()) == 0 && (found.empty() || candidate < found))
                found = candidate;
        }
        closedir(dir);
    }
    // With no match the name is used as it stands, so an open reports it missing and a create
    // makes it under that spelling.
    return found.empty() ? wanted : found;
}

// A write refused for want of room is noted (see DosState::diskFull).
void noteRefusedWrite(int e) {
    if (e == ENOSPC || e == EDQUOT) dosState.diskFull = e;
}

int dosErrorFromErrno(int e) {
    // Noted before the mapping, because a full disk becomes plain AccessDenied below and the
    // returned code no longer tells the reason.
    noteRefusedWrite(e);
    switch (e) {
        case ENOENT: return error::FileNotFound;
        case ENOTDIR: return error::PathNotFound;
        case EMFILE:
        case ENFILE: return error::TooManyOpenFiles;
        default: return error::AccessDenied;
    }
}

// open(2), or the failure a test put in its way.
int openNamed(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    // The name is compared as a prefix, so that it can also catch a temporary, whose name ends in
    // a process id and a counter that are not known beforehand.
    if (dosState.failOpenErrno && path.filename().string().starts_with(dosState.failOpenName)) {
        errno = dosState.failOpenErrno;
        return -1;
    }
    return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int freeSlot() {
    for (int i = 0; i < kMaxOpenFiles; ++i)
        if (!dosState.open[i]) return i;
    return -1;
}

bool validHandle(FileHandle h) { return h >= 0 && h < kMaxOpenFiles && dosState.open[h]; }

// Sets handle only on success; on an error the caller's value stays as it was.
int openPath(std::string_view name, int flags, FileHandle& handle) {
    if (!isBareName(name)) return error::PathNotFound;
    int slot = freeSlot();
    if (slot < 0) return error::TooManyOpenFiles;
    std::filesystem::path path = dosState.workingDirectory / resolveName(name);
    // Without blocking: a FIFO in the file's place would hold the open for
    // ever, before its type could be looked at.
    int fd = openNamed(path, flags | O_NONBLOCK, 0644);
    if (fd < 0) return dosErrorFromErrno(errno);
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so it applies to the very file
    // that will be used even if the name changes hands meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a directory, device or FIFO in its place
        ::close(fd);
        return error::AccessDenied;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    dosState.fds[slot] = fd;
    dosState.open[slot] = true;
    handle = slot;
    return error::None;
}

}  // namespace

void setWorkingDirectory(const std::filesystem::path& dir) {
    dosState.workingDirectory = dir;
    dosState.failOpenErrno = 0;  // a test's failure ends with its machine
    dosState.diskFull = 0;
}

namespace {

// write may take less than it was given: if 3,000 of 8,192 bytes go out, the next round offers the
// remaining 5,192. A signal before anything was written just repeats the call.
bool writeAll(int fd, const std::uint8_t* data, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The old file's bytes from `from` on, appended to `out`.
bool copyTail(int in, std::size_t from, int out) {
    // When `from` lies at or past the old file's end, the first read gives 0 and nothing is
    // appended, which counts as success.
    if (::lseek(in, static_cast<off_t>(from), SEEK_SET) < 0) return false;
    std::uint8_t buffer[8192];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(out, buffer, static_cast<std::size_t>(n))) return false;
    }
}

}  // namespace

void writeStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

namespace {

// Tells apart the temporaries of one process, as the process id in the name does between
// processes.
std::atomic<unsigned> temporaryCount{0};

// ".NAME.new" and then digits, or digits, '-' and digits: the names this
// program gives its temporaries (the plain process id was the old form).
bool isTemporaryOf(std::string_view entry, std::string_view prefix) {
    // For the target "A.DAT" the prefix is ".A.DAT.new": ".A.DAT.new412-7" and ".A.DAT.new412"
    // match, while ".A.DAT.new", ".A.DAT.new412-" and ".A.DAT.new4-1-2" do not. The test must stay
    // strict, because the sweep deletes what passes it.
    if (!entry.starts_with(prefix) || entry.size() == prefix.size()) return false;
    entry.remove_prefix(prefix.size());
    auto dash = entry.find('-');
    auto digits = [](std::string_view d) {
        return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dash == std::string_view::npos) return digits(entry);
    return digits(entry.substr(0, dash)) && digits(entry.substr(dash + 1));
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    // A bare file name has an empty parent path, which could not be opened as a folder.
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

void syncFolder(const std::filesystem::path& folder) {
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

// Also works when the last link leads to a file that does not exist yet: lstat then fails and the
// path to be created is returned.
std::filesystem::path followLinks(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        std::filesystem::path to = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        // A relative link counts from the folder the link is in, not from the process's current
        // one: "/g/save" pointing to "../s/save" becomes "/g/../s/save".
        path = to.is_absolute() ? to : folderOf(path) / to;
    }
    return path;  // a loop: the open that follows says so
}

void removeStaleTemporaries(const std::filesystem::path& target) {
    std::filesystem::path folder = folderOf(target);
    // Built by appending: GCC 12 warns wrongly (-Wrestrict) of "." + a string.
    std::string prefix = std::string(".").append(target.filename().string()).append(".new");
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (!isTemporaryOf(entry->d_name, prefix)) continue;
        std::filesystem::path stale = folder / entry->d_name;
        // A link in the temporary's place makes this open fail, and a FIFO does not hold it up.
        int fd = ::open(stale.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A live save holds its lock; a killed one's went with it.
        struct stat held {
        }, now{};
        // The name is looked up again once the lock is held. Between open and flock a live save
        // may have renamed its file or another may have taken the name, so the name is removed
        // only while it still leads to the locked file.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::lstat(stale.c_str(), &now) == 0 && now.st_ino == held.st_ino && now.st_dev == held.st_dev)
            ::unlink(stale.c_str());
        ::close(fd);
    }
    closedir(dir);
}

// Returns a descriptor holding an exclusive lock, which marks the file as live to other sweeps
// until it is closed, or -1 with errno set. The temporary is placed in the target's own folder
// because rename cannot cross file systems.
int createTemporary(const std::filesystem::path& target, unsigned mode, std::filesystem::path& temporary) {
    removeStaleTemporaries(target);
    std::string prefix = std::string(".")
                             .append(target.filename().string())
                             .append(".new")
                             .append(std::to_string(::getpid()))
                             .append("-");
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folderOf(target) / (prefix + std::to_string(temporaryCount++));
        int fd = openNamed(temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, static_cast<mode_t>(mode));
        if (fd < 0 && errno == EEXIST) continue;  // left by another process of this id: another name
        if (fd < 0) return -1;
        // A sweep that opened it first takes it away: another name then.
        struct stat st {};
        // The link count is read after the lock is taken: from then on a sweep's own flock fails,
        // so a name found present here is not swept away later.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Takes over fd and closes it whether or not it succeeds, so the caller must not close it again.
// On failure the temporary is removed, errno tells the cause and the old target is still in place.
bool commitTemporary(int fd, const std::filesystem::path& temporary, const std::filesystem::path& target) {
    // The contents must be on disk before the rename. Otherwise a crash could leave the target's
    // name on a file whose data never arrived.
    bool ok = ::fsync(fd) == 0;
    int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        saved = errno ? errno : saved;
        ::unlink(temporary.c_str());
        // unlink may have changed errno, and the caller examines it for a full disk.
        errno = saved;
        return false;
    }
    // The rename itself reaches the disk with the folder.
    syncFolder(folderOf(target));
    return true;
}

// Puts `count` new bytes at the start of the file. With keepTail the file must exist and keeps the
// rest: 200 bytes over a file of 1,000 leave 1,000, of which 200 to 999 are the old ones. Without
// it the result is just the 200 bytes, and the file may be missing beforehand. The old file is not
// modified on the way, so a failure before the rename leaves it whole.
int replaceFileStart(std::string_view name, const void* data, std::size_t count, bool keepTail) {
    if (!isBareName(name)) return error::PathNotFound;
    // A link (a save file kept in a synced folder) is saved where it leads.
    std::filesystem::path path = followLinks(dosState.workingDirectory / resolveName(name));
    int old = -1;
    mode_t mode = 0644;
    struct stat st {};
    if (keepTail) {
        old = openNamed(path, O_RDWR | O_NONBLOCK);  // the open a save makes: it must be writable
        if (old < 0) return dosErrorFromErrno(errno);
        if (fstat(old, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(old);
            return error::AccessDenied;
        }
        // The rename puts a new file in the old one's place, so the permissions are carried over;
        // the mask drops the file type bits.
        mode = st.st_mode & 07777;
    } else if (::stat(path.c_str(), &st) == 0) {
        // A rename asks for write permission on the folder only, so without this check a read-only
        // file would be replaced.
        if (!S_ISREG(st.st_mode) || ::access(path.c_str(), W_OK) != 0) return error::AccessDenied;
        mode = st.st_mode & 07777;
    }
    std::filesystem::path temporary;
    int fd = createTemporary(path, mode, temporary);
    if (fd < 0) {
        // Must come before the close, which may overwrite errno.
        noteRefusedWrite(errno);
        if (old >= 0) ::close(old);
        return error::DiskWrite;
    }
    bool ok = writeAll(fd, static_cast<const std::uint8_t*>(data), count) && (old < 0 || copyTail(old, count, fd));
    if (!ok) {
        noteRefusedWrite(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
    }
    if (old >= 0) ::close(old);
    // A failed commit has already closed fd and removed the temporary, so only the error is left
    // to record.
    if (ok && !commitTemporary(fd, temporary, path)) {
        noteRefusedWrite(errno);
        ok = false;
    }
    if (!ok) return error::DiskWrite;
    ++dosState.filesWritten;
    return error::None;
}

UpdateLock::UpdateLock(std::string_view name) {
    if (isBareName(name)) {
        std::filesystem::path path = followLinks(dosState.workingDirectory / resolveName(name));
        // The folder is locked rather than the file, because a save swaps the file for a new one
        // and a lock on the old one would no longer keep anybody out.
        fd_ = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Waits for the present holder and starts again after a signal. On other errors the update
        // goes on without a lock, and the host is still told, so its begin and end calls stay
        // paired.
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
        }
    }
    if (Host* h = attachedHost()) h->sharedUpdateBegins();
}

UpdateLock::~UpdateLock() {
    // The host hears of the end while the lock is still held.
    if (Host* h = attachedHost()) h->sharedUpdateEnds();
    if (fd_ >= 0) ::close(fd_);  // the lock goes with it
}

int openFile(std::string_view name, Access access, FileHandle& handle) {
    return openPath(name, access == Access::Read ? O_RDONLY : O_RDWR, handle);
}

// An existing file is emptied by the open itself, unlike in replaceFileStart, where the old
// contents last until the rename. Since the name is resolved without regard to case, creating
// "save.dat" empties an existing "SAVE.DAT".
int createFile(std::string_view name, FileHandle& handle) {
    // Never through a link: what it leads to is not this folder's file.
    return openPath(name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, handle);
}

// Reaching the end of the file is no error here: asking for 768 bytes with 500 left returns None
// with got at 500. Callers that need the full count must compare it, as readOrStop does.
int readFile(FileHandle handle, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    if (!validHandle(handle)) return error::InvalidHandle;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (got < count) {
        ssize_t n = ::read(dosState.fds[handle], out + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return error::DiskRead;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return error::None;
}

int writeFile(FileHandle handle, const void* buffer, std::size_t count) {
    if (!validHandle(handle)) return error::InvalidHandle;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(dosState.fds[handle], in + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) noteRefusedWrite(errno);
            return error::DiskWrite;
        }
        done += static_cast<std::size_t>(n);
    }
    // Set only after the whole count went out; closeFile uses it to count the file once, however
    // many writes there were.
    dosState.written[handle] = true;
    return error::None;
}

int seekFile(FileHandle handle, std::uint32_t position) {
    if (!validHandle(handle)) return error::InvalidHandle;
    // A position past the end is accepted; a read there then gets 0 bytes.
    return ::lseek(dosState.fds[handle], position, SEEK_SET) < 0 ? error::DiskRead : error::None;
}

int fileSize(FileHandle handle, std::uint32_t& size) {
    if (!validHandle(handle)) return error::InvalidHandle;
    struct stat st {};
    if (fstat(dosState.fds[handle], &st) != 0) return error::DiskRead;
    // Larger sizes are held at the 32-bit limit, as a plain cast would wrap a file of 4 GiB to 0.
    size = static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    return error::None;
}

int closeFile(FileHandle handle) {
    if (!validHandle(handle)) return error::InvalidHandle;
    // The slot is given up before the result of close is known, so the handle is invalid
    // afterwards even when DiskWrite is returned.
    dosState.open[handle] = false;
    if (dosState.written[handle]) ++dosState.filesWritten;
    dosState.written[handle] = false;
    int fd = std::exchange(dosState.fds[handle], 0);  // a closed handle keeps nothing of its file
    if (::close(fd) == 0) return error::None;
    noteRefusedWrite(errno);
    return error::DiskWrite;
}

// Errors from closing are dropped, which lets runtimeError finish its stop with the code it was
// given.
void closeAllFiles() {
    for (int i = 0; i < kMaxOpenFiles; ++i)
        if (dosState.open[i]) closeFile(i);
}

// The OrStop forms return only on success. They pass `where` on, so that the message names the
// caller's line and not one in here.
FileHandle openFileOrStop(std::string_view name, Access access, CallSite where) {
    FileHandle h = -1;
    if (int e = openFile(name, access, h)) runtimeError(e, where);
    return h;
}

FileHandle createFileOrStop(std::string_view name, CallSite where) {
    FileHandle h = -1;
    if (int e = createFile(name, h)) runtimeError(e, where);
    return h;
}

void readOrStop(FileHandle handle, void* buffer, std::size_t count, CallSite where) {
    std::size_t got = 0;
    if (int e = readFile(handle, buffer, count, got)) runtimeError(e, where);
    if (got != count) runtimeError(error::DiskRead, where);
}

void writeOrStop(FileHandle handle, const void* buffer, std::size_t count, CallSite where) {
    if (int e = writeFile(handle, buffer, count)) runtimeError(e, where);
}

void seekOrStop(FileHandle handle, std::uint32_t position, CallSite where) {
    if (int e = seekFile(handle, position)) runtimeError(e, where);
}

void closeOrStop(FileHandle handle, CallSite where) {
    if (int e = closeFile(handle)) runtimeError(e, where);
}

// --- the heap ---

namespace {

// Rounds up to whole granules: if the granule were 8, 13 bytes would take (13 + 7) / 8 * 8 = 16.
// Blocks store no size of their own, so release repeats this sum and must be given the same byte
// count as allocate.
std::size_t granules(std::size_t bytes) { return (bytes + kHeapGranule - 1) / kHeapGranule * kHeapGranule; }

}  // namespace

void resetHeap(std::size_t bytes) {
    // Voids all blocks handed out before: their memory may move, and the free list starts again as
    // a single block.
    heapState.arena.assign(bytes, 0);
    heapState.freeList.clear();
    if (bytes) heapState.freeList.push_back({0, bytes});
}

// Null is returned only for a request of 0 bytes; a heap without a large enough block stops the
// program instead. The memory is not cleared, so a reused block still holds its old bytes.
void* allocate(std::size_t bytes, CallSite where) {
    if (bytes == 0) return nullptr;
    std::size_t size = granules(bytes);
    auto& list = heapState.freeList;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->size < size) continue;
        std::size_t offset = it->offset;
        // Taking from the front keeps the block within its old span, so the list stays sorted
        // without being rearranged.
        it->offset += size;
        it->size -= size;
        if (it->size == 0) list.erase(it);
        return heapState.arena.data() + offset;
    }
    runtimeError(error::HeapOverflow, where);
}

void release(void* block, std::size_t bytes, CallSite where) {
    if (block == nullptr || bytes == 0) return;
    auto* p = static_cast<std::uint8_t*>(block);
    std::uint8_t* base = heapState.arena.data();
    std::size_t size = granules(bytes);
    // A pointer exactly at the arena's end passes here but fails the next check, because size is
    // above 0.
    if (p < base || p > base + heapState.arena.size()) runtimeError(error::InvalidPointer, where);
    std::size_t offset = static_cast<std::size_t>(p - base);
    if (offset % kHeapGranule || offset + size > heapState.arena.size()) runtimeError(error::InvalidPointer, where);
    auto& list = heapState.freeList;
    auto next = std::lower_bound(list.begin(), list.end(), offset,
                                 [](const FreeBlock& b, std::size_t o) { return b.offset < o; });
    // Overlap with a free neighbour on either side means that part of the block is already free,
    // as in a double release. With {0, 64} free, releasing offset 32 stops at the second test,
    // since 0 + 64 > 32.
    if (next != list.end() && next->offset < offset + size) runtimeError(error::InvalidPointer, where);
    if (next != list.begin() && std::prev(next)->offset + std::prev(next)->size > offset)
        runtimeError(error::InvalidPointer, where);
    // Adjoining free blocks are joined, or the heap would break into pieces too small for large
    // requests. With {0, 64} and {96, 32} free, releasing 32 bytes at 64 first gives {64, 64} and
    // then a single {0, 128}.
    next = list.insert(next, {offset, size});
    if (auto after = std::next(next); after != list.end() && next->offset + next->size == after->offset) {
        next->size += after->size;
        list.erase(after);
    }
    if (next != list.begin()) {
        auto before = std::prev(next);
        if (before->offset + before->size == next->offset) {
            before->size += next->size;
            list.erase(next);
        }
    }
}

// The sum over all free blocks, which may lie apart: a single request can fail well below it, and
// largestFreeBlock gives the limit for that.
std::int32_t freeMemory() {
    std::size_t total = 0;
    for (const auto& b : heapState.freeList) total += b.size;
    return static_cast<std::int32_t>(std::min<std::size_t>(total, INT32_MAX));
}

std::int32_t largestFreeBlock() {
    std::size_t largest = 0;
    for (const auto& b : heapState.freeList) largest = std::max(largest, b.size);
    return static_cast<std::int32_t>(std::min<std::size_t>(largest, INT32_MAX));
}

timer::TimeOfDay getTime() { return timer::timeOfDay(); }

}  // namespace platform::dos

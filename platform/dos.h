// DOS services: files by bare name in the working directory, the heap, the
// time of day, program exit and the run-time error stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timer.h"

namespace platform::dos {

// DOS and run-time error codes.
namespace error {
inline constexpr int None = 0, FileNotFound = 2, PathNotFound = 3, TooManyOpenFiles = 4, AccessDenied = 5,
                     InvalidHandle = 6, DiskRead = 100, DiskWrite = 101, FileNotOpen = 103, HeapOverflow = 203,
                     InvalidPointer = 204;
}

// Where a call was made: the file and line of the caller, for the run-time
// error stop's code location.
struct CallSite {
    const char* file;
    unsigned line;
    constexpr CallSite(const char* f = __builtin_FILE(), unsigned l = __builtin_LINE()) : file(f), line(l) {}
};

// Ends the program: the host catches it, its code is the exit status.
struct ProgramExit {
    int code;
    std::string message;  // the run-time error line, empty for a plain exit
};

[[noreturn]] void exitProgram(int code);
// "Runtime error 002 at 0000:01A3." on the console, then exit with the code.
// The location is a stable number of the call site: the source file's hash
// as segment, its line as offset.
[[noreturn]] void runtimeError(int code, CallSite where = {});
std::string runtimeErrorText(int code, CallSite where);

// --- files ---
using FileHandle = int;
enum class Access { Read, ReadWrite };

inline constexpr int kMaxOpenFiles = 15;

struct DosState {
    std::filesystem::path workingDirectory = ".";
    int fds[kMaxOpenFiles] = {};
    bool open[kMaxOpenFiles] = {};
    // For tests: every open of a file whose name starts with failOpenName
    // fails with this errno, so failures root cannot meet can be shown.
    int failOpenErrno = 0;
    std::string failOpenName;
    // Counts the files closed after writing and the files replaced: a host
    // that keeps the folder elsewhere (the browser's storage) looks here.
    std::uint64_t filesWritten = 0;
    bool written[kMaxOpenFiles] = {};
    // A file of the program's the file system had no room (or quota) for,
    // since the folder was set (ENOSPC, EDQUOT; 0: none): a host that lent
    // the program a folder of its own says so, rather than let it pass for
    // what the program did.
    int diskFull = 0;
};

extern DosState dosState;

void setWorkingDirectory(const std::filesystem::path& dir);

// Each returns a DOS error code, 0 on success. Names are bare file names,
// matched in the working directory without regard to case.
int openFile(std::string_view name, Access access, FileHandle& handle);
int createFile(std::string_view name, FileHandle& handle);  // truncates
int readFile(FileHandle handle, void* buffer, std::size_t count, std::size_t& got);
int writeFile(FileHandle handle, const void* buffer, std::size_t count);
int seekFile(FileHandle handle, std::uint32_t position);
int fileSize(FileHandle handle, std::uint32_t& size);
int closeFile(FileHandle handle);
void closeAllFiles();
// DOS's standard error handle (2): the hosts pass it on to their own.
void writeStandardError(std::string_view text);

// Writes `count` bytes as the start of the file without ever leaving it
// damaged: the new contents (and, with keepTail, whatever the old file held
// beyond `count`) go to a temporary file in the same folder, which is
// flushed to disk and renamed over the old one. With keepTail the file must
// exist; without, it is created (an existing one that may not be written,
// or a directory in its place, is error 5). On failure the old file is left
// as it was and the temporary one removed. A name that is a symbolic link
// is saved where the link leads, through a temporary file beside the
// link's target; the link stays.
int replaceFileStart(std::string_view name, const void* data, std::size_t count, bool keepTail);

// Holds the folder `name` lives in (where a link leads) locked for one
// update of the file: read again, merged, replaced. Two games in one folder
// take turns through it; the lock is on the folder itself, so nothing is
// written for it. Where none can be had (a folder that cannot be opened)
// the update goes on unlocked, as it always did. The host hears of the
// update's start and end (the page brings its stored copy in and out).
class UpdateLock {
public:
    explicit UpdateLock(std::string_view name);
    ~UpdateLock();
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

private:
    int fd_ = -1;
};

// The same, ending the program with the run-time error stop on failure; a
// read or write that moves fewer bytes than asked is error 100 or 101.
FileHandle openFileOrStop(std::string_view name, Access access, CallSite where = {});
FileHandle createFileOrStop(std::string_view name, CallSite where = {});
void readOrStop(FileHandle handle, void* buffer, std::size_t count, CallSite where = {});
void writeOrStop(FileHandle handle, const void* buffer, std::size_t count, CallSite where = {});
void seekOrStop(FileHandle handle, std::uint32_t position, CallSite where = {});
void closeOrStop(FileHandle handle, CallSite where = {});

// --- files the hosts write, whole or not at all ---
// A new file beside `target`, named ".NAME.new<pid>-<n>" with a number no
// other attempt of this process used, created exclusively and never through
// a link, and locked while it is open so that no sweep takes it. This
// program's stale temporaries of the same target (left by a run that was
// killed) are removed first. The descriptor, or -1 with errno set.
int createTemporary(const std::filesystem::path& target, unsigned mode, std::filesystem::path& temporary);
// Flushes the temporary file to disk, closes it and renames it over
// `target` (a link there is replaced, never written through). On failure
// the temporary file is removed; false with errno set.
bool commitTemporary(int fd, const std::filesystem::path& temporary, const std::filesystem::path& target);
// Where a chain of symbolic links ends (the last one may lead nowhere
// yet): a file kept in a dotfiles folder is saved there, the link stays.
std::filesystem::path followLinks(std::filesystem::path path);
// Removes this program's temporaries of `target` that no live process holds.
void removeStaleTemporaries(const std::filesystem::path& target);

// --- the heap ---
// Blocks are handed out in units of 8 bytes, first fit, and must be given
// back with the size they were taken with.
inline constexpr std::size_t kHeapGranule = 8;
// What a DOS box with about 600 KB of conventional memory free leaves the program.
inline constexpr std::size_t kDefaultHeapSize = 512000;

struct FreeBlock {
    std::size_t offset, size;
};

struct HeapState {
    std::vector<std::uint8_t> arena;
    std::vector<FreeBlock> freeList;  // sorted by offset, never adjacent
};

extern HeapState heapState;

void resetHeap(std::size_t bytes);
// GetMem: runtime error 203 when no free block is large enough.
void* allocate(std::size_t bytes, CallSite where = {});
// FreeMem: runtime error 204 for a block that was not handed out.
void release(void* block, std::size_t bytes, CallSite where = {});
// MemAvail and MaxAvail.
std::int32_t freeMemory();
std::int32_t largestFreeBlock();

// --- time ---
timer::TimeOfDay getTime();

}  // namespace platform::dos

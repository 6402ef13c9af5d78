/*
 * Starts child programs with posix_spawn and collects what tests check: exit codes, stderr, read
 * counts, FIFO contents and screen dumps. runProgram blocks until its child has ended, while
 * Started leaves the child running, so its caller polls with waitUntil and ends with wait() or the
 * destructor. FifoReader drains a FIFO on its own thread, and finish() joins that thread before
 * handing the text over. readDump checks a dump's size and splits it into mode, palette and
 * picture, which the Dump methods then index as text cells.
 */
#include "tests/support/headless_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

RunResult runHeadless(const std::vector<std::string>& args) { return runProgram(PLUMPEDAL_HEADLESS, args); }

RunResult runProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `all`, so `all` must stay unchanged until the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFd[2];
    if (pipe(pipeFd) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the loop below: while it is open, read would never
    // report end of file.
    close(pipeFd[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + all[0]);
    RunResult result;
    char buffer[4096];
    // Drained before waiting, as a child that filled the pipe would block and never exit.
    for (ssize_t n; (n = read(pipeFd[0], buffer, sizeof buffer)) > 0;) result.errors.append(buffer, n);
    close(pipeFd[0]);
    // The counts of the process that ended, read before it is reaped.
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, so its /proc entry still exists. If that file cannot be
    // opened, bytesRead stays 0.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        for (std::string key; io >> key;)
            if (key == "rchar:") io >> result.bytesRead;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

Started::Started(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment, const std::filesystem::path& errors) {
    std::vector<std::string> all{program}, env;
    all.insert(all.end(), args.begin(), args.end());
    for (char** e = environ; *e; ++e) {
        std::string_view entry = *e;
        bool replaced = false;
        // Names are compared up to the '=', so "HOME=/x" and a bare "HOME" both drop the inherited
        // HOME; the loop further down adds back just the entries with a '='.
        for (const std::string& mine : environment)
            if (entry.substr(0, entry.find('=')) == std::string_view(mine).substr(0, mine.find('='))) replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    for (const std::string& mine : environment)
        if (mine.find('=') != std::string::npos) env.push_back(mine);
    std::vector<char*> argv, envp;
    for (auto& a : all) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals and the blocked mask both pass through exec. Resetting the actions alone
    // would leave a blocked SIGTERM pending in the child, so the mask is emptied too.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&defaults, s);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    pid_ = pid;
}

Started::~Started() {
    // A known status means the child was reaped, and its pid may by now belong to another process.
    if (status_ >= 0) return;
    ::kill(pid_, SIGKILL);
    wait();
}

int Started::wait() {
    // A child can be reaped once, so the status is kept for later calls.
    if (status_ >= 0) return status_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0)
        if (errno != EINTR) return -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

FifoReader::FifoReader(const std::filesystem::path& fifo, std::filesystem::path heldAs)
    : heldAs_(heldAs.empty() ? fifo : std::move(heldAs)) {
    // `fifo` is captured by copy because the thread outlives the constructor's argument. The open
    // blocks until a writer comes.
    reader_ = std::thread([this, fifo] {
        int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[65536];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) got_.append(buffer, n);
        if (fd >= 0) ::close(fd);
    });
}

FifoReader::~FifoReader() { finish(); }

std::string FifoReader::finish() {
    if (reader_.joinable()) {
        // Opening for writing wakes a reader stuck in its open, and closing at once gives it end
        // of file. With O_NONBLOCK this fails rather than waits when nobody is reading.
        if (int fd = ::open(heldAs_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
        reader_.join();
    }
    // got_ belongs to the thread until the join; later calls skip to here and return the same
    // text.
    return got_;
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is asked before the clock, so it gets one try even with 0 seconds, and a last
    // one after the final sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string readFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened looks like an empty one; readDump rejects both by size.
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), {}};
}

Dump readDump(const std::filesystem::path& file) {
    std::string bytes = readFileBytes(file);
    // One mode byte, 768 palette bytes, then 80 x 25 cells of two bytes (4000) or 320 x 200 pixels
    // (64000).
    if (bytes.size() != 1 + 768 + 4000 && bytes.size() != 1 + 768 + 64000)
        throw std::runtime_error("not a dump: " + file.string());
    Dump d;
    d.mode = static_cast<std::uint8_t>(bytes[0]);
    std::copy(bytes.begin() + 1, bytes.begin() + 769, d.dac.begin());
    d.picture.assign(bytes.begin() + 769, bytes.end());
    return d;
}

std::string Dump::row(int r) const {
    std::string text;
    // Each cell is a character byte, then its attribute. Row 2 starts at byte 160; r must be 1 to
    // 25.
    for (int c = 0; c < 80; ++c) text.push_back(static_cast<char>(picture[((r - 1) * 80 + c) * 2]));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Column and row both count from 1: column 80 of row 25 is byte 3999, the last of a text picture.
std::uint8_t Dump::attribute(int column, int r) const { return picture[((r - 1) * 80 + column - 1) * 2 + 1]; }

std::vector<std::string> Dump::rows() const {
    int last = 0;
    for (int r = 1; r <= 25; ++r)
        if (!row(r).empty()) last = r;
    std::vector<std::string> out;
    // Blank rows between filled ones are kept, so row r is always element r - 1.
    for (int r = 1; r <= last; ++r) out.push_back(row(r));
    return out;
}

std::string wholeSessionScript() {
    std::string s = "575 tap Space\n800 tap Enter\n830 tap Enter\n";
    // 17 rounds, the last with its Enter at 6210.
    for (int t = 1300; t <= 6100; t += 300)
        s += std::to_string(t) + " tap Esc\n" + std::to_string(t + 100) + " tap Up\n" + std::to_string(t + 110) +
             " tap Enter\n";
    return s;
}

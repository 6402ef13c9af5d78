#include "server/sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace server {

namespace {

// What the replay's process ends with when it could not become the replay,
// as a shell says so of a command it could not run.
constexpr int kNotStarted = 127;

}  // namespace

std::filesystem::path insidePath(Sandbox sandbox, const std::filesystem::path& scratch) {
    return sandbox == Sandbox::Bubblewrap ? std::filesystem::path("/tmp/run") : scratch;
}

Outcome runSandboxed(Sandbox sandbox, const std::filesystem::path& program, const std::filesystem::path& scratch,
                     const std::vector<std::string>& args, const Limits& limits) {
    std::vector<std::string> argv;
    if (sandbox == Sandbox::Bubblewrap) {
        // The replay sees a /tmp of its own; a program that lives under the
        // system's /tmp (a build there) is shown to it again, read-only.
        std::error_code ec;
        std::string replay = std::filesystem::weakly_canonical(std::filesystem::absolute(program), ec).string();
        if (ec) replay = program.string();
        argv = {"bwrap", "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL", "--ro-bind", "/",
                "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp", "--ro-bind", replay, replay, "--bind",
                scratch.string(), "/tmp/run", "--chdir", "/tmp/run",
                // A replay plays in a folder it makes for itself: in the scratch.
                "--setenv", "TMPDIR", "/tmp/run", "--", replay};
    } else {
        argv = {program.string()};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::filesystem::path errors = scratch / "stderr";
    const pid_t verifier = getpid();
    pid_t pid = fork();
    if (pid < 0) throw SandboxFault{"cannot fork", true};
    if (pid == 0) {
        setpgid(0, 0);
        // The replay goes with its verifier, however the verifier ends; its
        // run goes back to the queue when the lease runs out.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != verifier) _exit(kNotStarted);
        auto limit = [](int what, rlim_t value) {
            rlimit r{value, value};
            setrlimit(what, &r);
        };
        limit(RLIMIT_CPU, static_cast<rlim_t>(limits.cpuSeconds));
        if (limits.memoryBytes) limit(RLIMIT_AS, limits.memoryBytes);
        limit(RLIMIT_FSIZE, limits.fileBytes);
        limit(RLIMIT_CORE, 0);
        int in = open("/dev/null", O_RDONLY);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || err < 0) _exit(kNotStarted);
        dup2(in, 0);
        dup2(err, 1);
        dup2(err, 2);
        if (chdir(scratch.c_str()) != 0) _exit(kNotStarted);
        if (sandbox != Sandbox::Bubblewrap) setenv("TMPDIR", scratch.c_str(), 1);
        execvp(cargv[0], cargv.data());
        _exit(kNotStarted);
    }
    Outcome out;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.wallSeconds);
    for (auto pause = std::chrono::microseconds(200);; pause = std::min(pause * 2, std::chrono::microseconds(20000))) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) throw SandboxFault{"lost the replay's process", true};
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            out.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    if (WIFEXITED(status)) out.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    // The replay may have put something else in its place: only a plain
    // file is read, never a link followed or a FIFO waited on.
    if (int fd = open(errors.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
        struct stat st {};
        char buffer[4096];
        ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, buffer, sizeof buffer) : 0;
        if (n > 0) out.errors.assign(buffer, static_cast<std::size_t>(n));
        close(fd);
    }
    if (out.exitCode == kNotStarted && !out.timedOut)
        throw SandboxFault{"cannot start the replay: " + out.errors.substr(0, 200), true};
    return out;
}

}  // namespace server

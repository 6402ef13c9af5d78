#include "hosts/window/test_status.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/keyboard.h"
#include "platform/vga.h"

namespace hosts::window {

namespace {
// Reads further apart than this (the keyboard's 100 ms look window) start
// a new run: a screen that looks once a frame keeps one run, and the
// menu's first frames, which read nothing, end the intro's.
constexpr std::uint64_t kRunGap = 7;
}  // namespace

TestStatus::TestStatus() {
    const char* file = std::getenv("PLUMPEDAL_TEST_STATUS");
    if (file && *file) file_ = file;
}

void TestStatus::retrace(std::uint64_t n) {
    if (!file_) return;
    retrace_ = n;
    const auto& kb = platform::keyboard::keyboardState;
    if (kb.reads != reads_) {
        // Reads of the port or the flags (play), or of the key buffer
        // alone (the menus, the name, the tables): a change of kind is a
        // new screen. A seek back in the viewer starts again from retrace 0.
        bool port = kb.lastLook != lastPortRead_;
        if (!lastLook_ || n < *lastLook_ || n - *lastLook_ > kRunGap || port != port_) lookingSince_ = n;
        lastLook_ = n;
        reads_ = kb.reads;
        lastPortRead_ = kb.lastLook;
        port_ = port;
    } else if (lastLook_ && (n < *lastLook_ || n - *lastLook_ > kRunGap)) {
        lastLook_.reset();
        lookingSince_.reset();
    }
    write();
}

void TestStatus::keyTaken(bool paused) {
    if (!file_) return;
    ++keys_;
    keyAt_ = retrace_;
    paused_ = paused;
    write();
}

void TestStatus::releaseTaken() {
    if (!file_) return;
    ++releases_;
    write();
}

void TestStatus::pauseChanged(bool paused) {
    if (!file_ || paused == paused_) return;
    paused_ = paused;
    write();
}

void TestStatus::write() const {
    std::string text = "retrace " + std::to_string(retrace_) + "\n";
    char mode[16];
    std::snprintf(mode, sizeof mode, "mode %X\n", platform::vga::videoMode());
    text += mode;
    text += "keys " + std::to_string(keys_) + "\nkey-at " + std::to_string(keyAt_) + "\nreleases " +
            std::to_string(releases_) + "\npaused " + (paused_ ? "1" : "0") + "\n";
    text += "looking-since " + (lookingSince_ ? std::to_string(*lookingSince_) : std::string("none")) + "\n";
    text += std::string("reading ") + (!lookingSince_ ? "none" : port_ ? "port" : "buffer") + "\n";
    std::filesystem::path fresh = *file_;
    fresh += ".new";
    std::FILE* f = std::fopen(fresh.c_str(), "wb");
    if (!f) return;  // a test that cannot be told times out and says so
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(fresh, *file_, ec);
}

}  // namespace hosts::window

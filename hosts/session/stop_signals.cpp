#include "hosts/session/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace hosts::session {

namespace {

volatile std::sig_atomic_t heard = 0;

void heardStopSignal(int signal) {
    if (heard) {
        std::signal(signal, SIG_DFL);  // asked twice: the program is stuck, or the player insists
        std::raise(signal);
    }
    heard = signal;
}

}  // namespace

void catchStopSignals(bool keepIgnored) {
    // No SA_RESTART: a write into a FIFO nobody reads, or its open waiting
    // for a reader, gives up at the signal instead of holding it off.
    struct sigaction action {};
    action.sa_handler = heardStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
        struct sigaction was {};
        if (keepIgnored && ::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

int stopSignalHeard() { return heard; }

void endByStopSignal() {
    int signal = heard ? static_cast<int>(heard) : SIGTERM;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal);
    ::_exit(128 + signal);  // not reached: the default action of all three ends the program
}

}  // namespace hosts::session

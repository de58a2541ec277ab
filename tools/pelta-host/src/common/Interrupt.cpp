#include "common/Interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include "common/SignalName.h"

namespace pelta::host {

namespace {

volatile sig_atomic_t gSignal = 0;
int gWake[2] = {-1, -1};

// Only what is async-signal-safe: note the signal, wake the reader.
void onSignal(int sig) {
    const int saved = errno;
    if (gSignal == 0) gSignal = sig;
    if (gWake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
    }
    errno = saved;
}

std::string describe(int sig) {
    return "interrupted by " + signalName(sig) + "; stopped, and removed what this command had written";
}

}  // namespace

Interrupted::Interrupted(int signal) : std::runtime_error(describe(signal)), mSignal(signal) {}

void installInterruptHandlers() {
    if (gWake[0] >= 0) return;
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking read or wait returns EINTR and looks at the flag
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void reopenInterruptWakeAfterFork() {
    if (gWake[0] < 0) return;
    int fresh[2];
    if (::pipe2(fresh, O_CLOEXEC | O_NONBLOCK) != 0) return;
    const int old[2] = {gWake[0], gWake[1]};
    gWake[1] = -1;  // the handler writes to no half-closed pipe meanwhile
    gWake[0] = fresh[0];
    gWake[1] = fresh[1];
    ::close(old[0]);
    ::close(old[1]);
    if (gSignal != 0) {  // came before the swap: the new pipe must say so too
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
    }
}

int interruptSignal() { return gSignal; }

int interruptWakeFd() { return gWake[0]; }

void throwIfInterrupted() {
    if (gSignal != 0) throw Interrupted(gSignal);
}

void restoreDefaultInterruptSignals() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

}  // namespace pelta::host

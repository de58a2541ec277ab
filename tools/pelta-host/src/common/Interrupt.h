// SIGINT and SIGTERM while a command writes a folder or waits for a plugin's process: the
// handler only notes the signal (and wakes a waiting reader through a pipe); the command then
// stops the child, removes what it made through the same paths as a failure, and exits with
// 128 + the signal.
#pragma once

#include <stdexcept>
#include <string>

namespace pelta::host {

// Thrown where the command notices the request to stop; main turns it into exit 128 + signal.
class Interrupted : public std::runtime_error {
public:
    explicit Interrupted(int signal);
    int signal() const { return mSignal; }
    int exitCode() const { return 128 + mSignal; }

private:
    int mSignal;
};

// Installs the handlers for SIGINT and SIGTERM (once; later calls do nothing).
void installInterruptHandlers();

// The signal received since the handlers were installed, 0 for none.
int interruptSignal();

// The read end of the pipe the handler writes a byte to: readable once a signal came; -1 when
// no handlers are installed.
int interruptWakeFd();

// Throws Interrupted when a signal came.
void throwIfInterrupted();

// In a process forked to do part of a command's work (a corpus run's worker): a wake pipe of its
// own, so that its signal wakes only its own readers and another process's byte never wakes it
// to find no signal of its own (its readers would spin). The handlers stay.
void reopenInterruptWakeAfterFork();

// In a child process that runs plugin code: the default actions again, so that the terminal's
// Ctrl-C or a kill ends it as it would end any program.
void restoreDefaultInterruptSignals();

}  // namespace pelta::host

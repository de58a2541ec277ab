// The pipe from a process that loads a library to pelta-host: written whole despite interrupted
// or short writes, read until the child closes it or a deadline passes (a library that never
// returns from loading must not hang the command).
#pragma once

#include <chrono>
#include <string>

namespace pelta::host {

// Writes all of `text`; gives up silently when the reader has gone.
void writeAll(int fd, const std::string& text);

// Everything the child writes until it closes the pipe, or what came before `deadline` passed
// (`timedOut` then set).
std::string readAllUntil(int fd, std::chrono::steady_clock::time_point deadline, bool& timedOut);

}  // namespace pelta::host

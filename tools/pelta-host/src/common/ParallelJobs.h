// Independent jobs run side by side, one thread per processor at most.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace pelta::host {

// The processors this process may run on.
size_t usableProcessors();

// Runs every job (the calling thread takes part); the first exception a job throws is thrown again
// once all have finished.
void runParallelJobs(const std::vector<std::function<void()>>& jobs);

}  // namespace pelta::host

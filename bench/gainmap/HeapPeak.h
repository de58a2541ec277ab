// Heap bytes in use by the whole program, and the most in use since the last reset: this program
// replaces the global operator new and delete to count them (malloc's own accounting of each block).
#pragma once

#include <cstddef>

namespace gainmap_bench {

size_t heapInUse();
// Starts a new peak at the bytes in use now.
void resetHeapPeak();
size_t heapPeak();

}  // namespace gainmap_bench

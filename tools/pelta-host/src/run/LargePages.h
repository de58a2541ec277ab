// Large blocks of memory on transparent huge pages. pelta-host works on buffers of tens of
// megabytes (a 12 MP frame is 24 MB) that are fresh memory each time: read from a file, copied for
// the plugin's process, decoded, coded. Touching fresh memory costs a page fault per 4 KB page,
// which under virtualisation is several microseconds each: 100 to 400 ms per 100 MB, more than the
// work done on the bytes. On 2 MB pages the same memory costs a few milliseconds.
#pragma once

namespace pelta::host {

// To be called first in main, before anything is allocated or started. Where the kernel gives huge
// pages only to memory that asks for them (transparent_hugepage "madvise") and the environment does
// not choose already, runs this program again (same process, same arguments) with glibc's
// malloc told to ask for them for its large blocks (GLIBC_TUNABLES glibc.malloc.hugetlb=1) and to
// keep freed blocks for the next ones rather than give them back: that covers the allocations of
// every library in the process, the plugins' and libjpeg's too. Returns without doing anything
// where that cannot be done or is not worth it; never fails.
void preferLargePages(char** argv);

}  // namespace pelta::host

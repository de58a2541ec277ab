// Dump and CPU boost stand-ins of libcom.korvan.pluginutils, for tests and pelta-host only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelta::pluginutils {

// Plane layout shared by dumps and capture files: planes back to back, each stride x rows bytes.
// 1 plane for RAW16, Y8 and BLOB; 2 for the 4:2:0 formats (17, 35) and P010 (54), the second
// with ceil(scanline / 2) rows. Returns 0 for a format it does not know.
int planeCount(uint32_t format);
size_t planeRows(uint32_t format, uint32_t scanline, int plane);
size_t layoutBytes(uint32_t format, uint32_t stride, uint32_t scanline);

// Dumps are written below the dump root: PELTA_DUMP_ROOT, else ./pelta-dump. A name such as
// /data/vendor/camera/x lands at <root>/data/vendor/camera/x; a plain name at <root>/name.
// Names with a ".." component are refused.
void setDumpRoot(const std::string& root);
std::string dumpRoot();

struct DumpRecord {
    std::string name;  // as the plugin gave it
    std::string path;  // where it was written (empty when refused)
    size_t bytes = 0;
    bool written = false;
};
std::vector<DumpRecord> dumps();
void clearDumps();

// CPU boost.
struct PerfEvent {
    enum Kind { Create, Acquire, AcquireForAlgo, Release, Destroy } kind;
    int lockId;
    uint32_t durationMs;
    int algo;
};
std::vector<PerfEvent> perfEvents();
void clearPerfEvents();
int liveLocks();                         // created and not yet given back
void setCreatePerfLockFails(bool fail);  // CreatePerfLock returns null while set

}  // namespace pelta::pluginutils

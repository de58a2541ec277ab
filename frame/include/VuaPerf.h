// CPU boost service of the engine (libcom.korvan.pluginutils).
#pragma once

#include <cstdint>

namespace vualgo2 {

enum Perf_Lock_Algo : int {
    PERF_LOCK_ALGO_NONE = 0,
    PERF_LOCK_ALGO_MFNR = 1,
    PERF_LOCK_ALGO_HDR = 2,
    PERF_LOCK_ALGO_BOKEH = 3,
};

class VuaPerfLock {
public:
    virtual void destroyLock() = 0;  // final clean-up: the caller forgets the lock afterwards
    virtual int AcquirePerfLock(uint32_t durationMs) = 0;
    virtual int VuAcquirePerfLock(uint32_t durationMs, Perf_Lock_Algo algo) = 0;
    virtual int ReleasePerfLock() = 0;

protected:
    ~VuaPerfLock() = default;
};

class VuaPerfManager {
public:
    static VuaPerfManager* getInstance();
    // A new lock owned by the caller (give it back with destroyLock), or null.
    VuaPerfLock* CreatePerfLock();
};

}  // namespace vualgo2

// Scope-bound CPU boost: holding a PluginPerfLockManager keeps the CPU boosted (up to the given
// duration), destroying it gives the boost back at once.
#pragma once

#include <cstdint>

#include "PluginLog.h"
#include "VuaPerf.h"

namespace vualgo2 {

class PluginPerfLockManager {
public:
    PluginPerfLockManager(uint32_t durationMs, Perf_Lock_Algo algo) {
        mPerfLock = VuaPerfManager::getInstance()->CreatePerfLock();
        if (mPerfLock == nullptr) {
            // Only the boost is lost; the work goes on without it.
            VU_LOGE_TAG("VuAlgoEngine", VU_LOG_GROUP_PERF, "VuaPerfLock create fail");
            return;
        }
        if (algo != PERF_LOCK_ALGO_NONE) {
            mPerfLock->VuAcquirePerfLock(durationMs, algo);
            VU_LOGI_TAG("VuAlgoEngine", VU_LOG_GROUP_PERF,
                        "PluginPerfLockManager  VuAcquirePerfLock for Algo, boost cpu %d ms", durationMs);
        } else {
            mPerfLock->AcquirePerfLock(durationMs);
            VU_LOGI_TAG("VuAlgoEngine", VU_LOG_GROUP_PERF, "PluginPerfLockManager  AcquirePerfLock, boost cpu %d ms",
                        durationMs);
        }
    }

    ~PluginPerfLockManager() {
        if (mPerfLock == nullptr) return;
        mPerfLock->ReleasePerfLock();
        mPerfLock->destroyLock();  // the lock frees itself; forget it
        mPerfLock = nullptr;
        VU_LOGI_TAG("VuAlgoEngine", VU_LOG_GROUP_PERF, "PluginPerfLockManager  ReleasePerfLock");
    }

    PluginPerfLockManager(const PluginPerfLockManager&) = delete;
    PluginPerfLockManager& operator=(const PluginPerfLockManager&) = delete;
    PluginPerfLockManager(PluginPerfLockManager&&) = delete;
    PluginPerfLockManager& operator=(PluginPerfLockManager&&) = delete;

private:
    VuaPerfLock* mPerfLock = nullptr;
};

}  // namespace vualgo2

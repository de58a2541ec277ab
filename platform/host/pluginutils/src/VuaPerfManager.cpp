/*
 * Hands out performance locks that leave the CPU alone and log each request as an event.
 * CreatePerfLock numbers each lock, and the lock puts that number in its events so that they can
 * be matched up later. The log, the counters and the failure switch share one mutex.
 */
#include <mutex>
#include <vector>

#include "VuaPerf.h"
#include "pluginutils_testing.h"

namespace {

using pelta::pluginutils::PerfEvent;

struct PerfState {
    std::mutex mutex;
    std::vector<PerfEvent> events;
    int nextId = 1;
    int live = 0;
    bool failCreate = false;
};

PerfState& perf() {
    // Never deleted, so a lock used during program exit still finds its state.
    static PerfState* s = new PerfState();
    return *s;
}

void record(PerfEvent::Kind kind, int id, uint32_t duration, int algo) {
    std::lock_guard<std::mutex> lock(perf().mutex);
    perf().events.push_back({kind, id, duration, algo});
}

// Records what the engine would ask of the power service; a boost held past its duration simply
// ends, as on the device.
class RecordingPerfLock final : public vualgo2::VuaPerfLock {
public:
    explicit RecordingPerfLock(int id) : mId(id) {}
    // Logs the event and lowers the live count in one locked step, then frees the object, so the
    // caller's pointer is dead afterwards. The private destructor keeps other code from deleting a
    // lock directly and bypassing the count.
    void destroyLock() override {
        {
            std::lock_guard<std::mutex> lock(perf().mutex);
            perf().events.push_back({PerfEvent::Destroy, mId, 0, 0});
            --perf().live;
        }
        delete this;
    }
    int AcquirePerfLock(uint32_t durationMs) override {
        record(PerfEvent::Acquire, mId, durationMs, 0);
        return 0;
    }
    int VuAcquirePerfLock(uint32_t durationMs, vualgo2::Perf_Lock_Algo algo) override {
        record(PerfEvent::AcquireForAlgo, mId, durationMs, algo);
        return 0;
    }
    int ReleasePerfLock() override {
        record(PerfEvent::Release, mId, 0, 0);
        return 0;
    }

private:
    ~RecordingPerfLock() = default;
    int mId;
};

}  // namespace

namespace vualgo2 {

VuaPerfManager* VuaPerfManager::getInstance() {
    static VuaPerfManager instance;
    return &instance;
}

VuaPerfLock* VuaPerfManager::CreatePerfLock() {
    // The event is appended by hand below because record() takes this same non-recursive mutex and
    // would deadlock.
    std::lock_guard<std::mutex> lock(perf().mutex);
    // A refused creation uses up no id and leaves no event.
    if (perf().failCreate) return nullptr;
    int id = perf().nextId++;
    ++perf().live;
    perf().events.push_back({PerfEvent::Create, id, 0, 0});
    return new RecordingPerfLock(id);
}

}  // namespace vualgo2

namespace pelta::pluginutils {

std::vector<PerfEvent> perfEvents() {
    std::lock_guard<std::mutex> lock(perf().mutex);
    return perf().events;
}

void clearPerfEvents() {
    std::lock_guard<std::mutex> lock(perf().mutex);
    // Only the log is emptied. Ids and the live count carry on: after two creations and a clear,
    // the next lock is number 3.
    perf().events.clear();
}

int liveLocks() {
    std::lock_guard<std::mutex> lock(perf().mutex);
    return perf().live;
}

void setCreatePerfLockFails(bool fail) {
    std::lock_guard<std::mutex> lock(perf().mutex);
    perf().failCreate = fail;
}

}  // namespace pelta::pluginutils

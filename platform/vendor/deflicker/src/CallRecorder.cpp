/*
 * Holds process-wide state behind one mutex: settings that steer coming deflicker calls, and a log
 * of finished ones. The functions in the deflicker namespace are the library's side, which waits,
 * asks for settings and adds records; those in pelta::deflicker set the values and read the log
 * back. Settings are looked up while a call runs, so make them before starting it.
 */
#include "CallRecorder.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace {

struct RecorderState {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<pelta::deflicker::DeflickerCall> calls;
    std::optional<double> score;
    // The address is just a key and is never read through. An entry outlives its buffer, so a new
    // buffer at the same address gets the old score until the scores are cleared.
    std::map<const unsigned char*, double> scoreByTarget;
    bool hashContent = false;
    int rendezvousParties = 0;
    int rendezvousTimeoutMs = 0;
    int rendezvousArrived = 0;
};

RecorderState& state() {
    static RecorderState* s = new RecorderState();  // never destroyed: calls may run at exit
    return *s;
}

}  // namespace

namespace deflicker {

bool hashContentEnabled() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().hashContent;
}

bool arriveAtRendezvous() {
    RecorderState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.rendezvousParties <= 0) return true;
    // With two parties, the first caller raises the count to 1 and waits, releasing the mutex
    // meanwhile; the second makes it 2 and both return true. The count is not lowered afterwards,
    // so a third caller passes at once, and a caller that timed out still counts as arrived.
    ++s.rendezvousArrived;
    s.arrived.notify_all();
    return s.arrived.wait_for(lock, std::chrono::milliseconds(s.rendezvousTimeoutMs),
                              [&s] { return s.rendezvousArrived >= s.rendezvousParties; });
}

std::optional<double> scriptedScoreFor(const unsigned char* target) {
    RecorderState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.scoreByTarget.find(target);
    // A score set for this target wins over the general one; with neither set the result is empty
    // and the computed score stands.
    if (it != s.scoreByTarget.end()) return it->second;
    return s.score;
}

void recordCall(const pelta::deflicker::DeflickerCall& call) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().calls.push_back(call);
}

}  // namespace deflicker

namespace pelta::deflicker {

std::vector<DeflickerCall> calls() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().calls;
}

void clearCalls() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().calls.clear();
}

void scriptScore(double score) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().score = score;
}

void scriptScoreFor(const unsigned char* target, double score) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().scoreByTarget[target] = score;
}

void clearScriptedScores() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().score.reset();
    state().scoreByTarget.clear();
}

void setHashContent(bool on) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().hashContent = on;
}

void setRendezvous(int parties, int timeoutMs) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().rendezvousParties = parties;
    state().rendezvousTimeoutMs = timeoutMs;
    // Starts a new round. A call still waiting from the previous round would be checked against
    // the new numbers, so change this only while no call waits.
    state().rendezvousArrived = 0;
}

void reset() {
    // One lock covers all fields, so no call sees a half-reset state. Calling the separate clear
    // functions from here would lock the mutex twice.
    std::lock_guard<std::mutex> lock(state().mutex);
    RecorderState& s = state();
    s.calls.clear();
    s.score.reset();
    s.scoreByTarget.clear();
    s.hashContent = false;
    s.rendezvousParties = 0;
    s.rendezvousTimeoutMs = 0;
    s.rendezvousArrived = 0;
}

uint64_t contentHash(const unsigned char* data, size_t bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; ++i) {
        // Mixing in the byte before multiplying makes the result depend on byte order. The
        // unsigned product wraps at 64 bits by definition, and empty input returns the start
        // value.
        hash ^= data[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace pelta::deflicker

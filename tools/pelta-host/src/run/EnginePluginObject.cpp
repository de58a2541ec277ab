/*
 * Keeps one plugin object through create, initialize, a number of requests and destroy, and turns
 * exceptions from these calls into text that names the call. The constructor leaves its failure in
 * mProblem, request() runs one capture and returns its outcome, and finish(), also run by the
 * destructor, tears the object down. When a flush delay is given, a Flusher thread shares the
 * RequestOutcome with the calling thread, so request() joins it before returning.
 */
#include "run/EnginePluginObject.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>

#include "capture/BufferFiles.h"

namespace pelta::host {

namespace {

// Runs one plugin call; the text of an exception that left it, or empty.
template <typename Call>
std::string guarded(const char* name, Call&& call) {
    // An empty text means only that nothing was thrown; a plugin's status code leaves through a
    // variable the call captures.
    try {
        call();
        return "";
    } catch (const std::exception& e) {
        return std::string(name) + " threw: " + e.what();
    } catch (...) {
        return std::string(name) + " threw an unknown exception";
    }
}

// Calls flushRequest from its own thread a while after the request started. Joined before the
// request's buffers go away.
class Flusher {
public:
    // Two threads write to outcome, but this one sets only the flush fields and the caller the
    // others. mException is read after the join, so it needs no lock either.
    Flusher(vualgo2::PluginWraper& plugin, uint32_t frameNumber, int delayUs, RequestOutcome& outcome)
        : mThread([this, &plugin, frameNumber, delayUs, &outcome] {
              std::chrono::steady_clock::time_point start;
              {
                  std::unique_lock<std::mutex> lock(mMutex);
                  mCv.wait(lock, [this] { return mStarted; });
                  start = mStart;
              }
              // Counted from the start of the request, not from this thread's waking up.
              std::this_thread::sleep_until(start + std::chrono::microseconds(delayUs));
              vualgo2::FlushRequestInfo info;
              info.hostFrameNumber = frameNumber;
              // Read before the call, since processRequest may return while flushRequest is still
              // running.
              outcome.flushedDuring = mRunning.load();
              // An exception leaving a thread's function would end the process, so it is kept as
              // text for join().
              mException = guarded("flushRequest", [&] { outcome.flushStatus = plugin.flushRequest(&info); });
              outcome.flushed = true;
          }) {}
    void requestStarted() {
        std::lock_guard<std::mutex> lock(mMutex);
        // The first call fixes the start; the later one from join() must not move it.
        if (mStarted) return;
        mRunning = true;
        mStart = std::chrono::steady_clock::now();
        mStarted = true;
        mCv.notify_all();
    }
    void requestEnded() { mRunning = false; }
    // Waits out the delay as well as the flush: with 5000 us and a request that returns after 2000
    // us, the flush comes at about 5000 us with flushedDuring false.
    std::string join() {
        requestStarted();  // also when processRequest never ran
        requestEnded();
        mThread.join();
        return mException;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mStarted = false;
    std::chrono::steady_clock::time_point mStart;
    std::atomic<bool> mRunning{false};
    std::string mException;
    std::thread mThread;  // last: starts once the members above exist
};

}  // namespace

EnginePluginObject::EnginePluginObject(const PluginLibrary& library, const vualgo2::CreateInfo& createInfo)
    : mCreateInfo(createInfo) {
    PluginWraperProvider& provider = library.provider();
    mProblem = guarded("create", [&] { mPlugin.reset(provider.create()); });
    if (mProblem.empty() && !mPlugin) mProblem = "create returned null";
    if (!mProblem.empty()) return;
    vualgo2::VuaNodeInterface node;
    node.owner = this;
    node.resultCallback = &EnginePluginObject::resultCallback;
    int status = 0;
    // The plugin gets the address of the member copy, not of the caller's createInfo, and this
    // object as callback owner, so both pointers last as long as the object does.
    mProblem = guarded("initialize", [&] { status = mPlugin->initialize(&mCreateInfo, node); });
    if (mProblem.empty() && status != 0) mProblem = "initialize returned " + std::to_string(status);
}

EnginePluginObject::~EnginePluginObject() { finish(); }

std::string EnginePluginObject::finish() {
    // After a first finish() the pointer is null, so the destructor's call does nothing more.
    if (!mPlugin) return "";
    // The engine tears a node down whatever happened before.
    std::string problem = guarded("destroy", [&] { mPlugin->destroy(); });
    mPlugin.reset();  // through the virtual destructor
    return problem;
}

void EnginePluginObject::resultCallback(void* owner, uint32_t, vualgo2::NodeResult*) {
    auto* self = static_cast<EnginePluginObject*>(owner);
    std::lock_guard<std::mutex> lock(self->mResultMutex);
    ++self->mResults;
}

size_t EnginePluginObject::resultCount() const {
    std::lock_guard<std::mutex> lock(mResultMutex);
    return mResults;
}

RequestOutcome EnginePluginObject::request(Capture& capture, std::optional<int> flushDelayUs) {
    RequestOutcome outcome;
    if (!mPlugin) {
        outcome.exception = mProblem.empty() ? "no plugin object" : mProblem;
        return outcome;
    }
    vualgo2::PluginWraper& plugin = *mPlugin;
    if (capture.askEnabled) {
        // The answers of isEnabled and needPreProcess are dropped here: only an exception stops
        // the request.
        outcome.exception = guarded("isEnabled", [&] { plugin.isEnabled(paramsFor(capture)); });
        if (!outcome.exception.empty()) return outcome;
    }
    outcome.exception = guarded("needPreProcess", [&] { plugin.needPreProcess(paramsFor(capture)); });
    if (!outcome.exception.empty()) return outcome;

    std::unique_ptr<Flusher> flusher;
    if (flushDelayUs) flusher = std::make_unique<Flusher>(plugin, capture.frameNumber, *flushDelayUs, outcome);
    const auto start = std::chrono::steady_clock::now();
    outcome.exception = guarded("processRequest", [&] {
        if (capture.form == RequestForm::Buffers) {
            vualgo2::ProcessRequestInfo request;
            request.inputBuffersMap = bufferMap(capture.inputs);
            request.outputBuffersMap = bufferMap(capture.outputs);
            if (flusher) flusher->requestStarted();
            outcome.status = plugin.processRequest(&request);
            if (flusher) flusher->requestEnded();
        } else {
            vualgo2::ProcessRequestInfoV2 request;
            request.inputBuffersMap = bufferMap(capture.inputs);
            request.frameNumber = capture.frameNumber;
            request.timestamp = capture.timestamp;
            if (flusher) flusher->requestStarted();
            outcome.status = plugin.processRequest(&request);
            if (flusher) flusher->requestEnded();
        }
    });
    // Taken before the join, so waiting for a late flush is not counted.
    outcome.processUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    if (flusher) {
        const std::string flushProblem = flusher->join();
        if (outcome.exception.empty()) outcome.exception = flushProblem;
    }
    // This flush runs on the calling thread after the request and leaves flushed and flushStatus
    // alone, which describe the other thread's call.
    if (outcome.exception.empty() && capture.flush) {
        vualgo2::FlushRequestInfo info;
        info.hostFrameNumber = capture.frameNumber;
        outcome.exception = guarded("flushRequest", [&] { plugin.flushRequest(&info); });
    }
    return outcome;
}

}  // namespace pelta::host

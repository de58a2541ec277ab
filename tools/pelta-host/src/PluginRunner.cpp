/*
 * Takes one plugin object through its whole life on a loaded capture and returns a record of what
 * happened. Each call on the object goes through CallLog, which times it and turns an exception
 * into a record entry, so a step that throws ends the request path but still leads to destroy and
 * delete. Node results arrive through ResultCollector's static callback, possibly on other
 * threads, and are copied into the record under its mutex. Logs and dumps are gathered last, after
 * the object is gone, so output from teardown can be in them.
 */
#include "PluginRunner.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "BufferFiles.h"
#include "Progress.h"
#include "android_testing.h"
#include "debug_testing.h"

namespace pelta::host {

namespace {

// Owner of the node interface: collects what the plugin hands back. The deflicker plugin calls
// back from its worker threads, hence the mutex.
struct ResultCollector {
    std::mutex mutex;
    std::vector<NodeResultRecord> results;

    // The owner pointer is the collector's address, put into node.owner by runPlugin, so the
    // collector must outlive every callback. A null result still adds a record, which then holds
    // the kind alone.
    static void callback(void* owner, uint32_t kind, vualgo2::NodeResult* result) {
        auto* self = static_cast<ResultCollector*>(owner);
        NodeResultRecord record;
        record.kind = kind;
        if (result != nullptr) {
            record.frameNumber = result->frameNumber;
            record.timestamp = result->timestamp;
            // The text belongs to the plugin and lives only during the call: copy it.
            if (result->exifInfo != nullptr) record.exifInfo = *result->exifInfo;
        }
        // Locked only now, so the text is copied without holding up other plugin threads.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->results.push_back(std::move(record));
    }
};

class CallLog {
public:
    // Both arguments are kept as references and must outlive the log.
    CallLog(RunRecord& record, const CallObserver& observe) : mRecord(record), mObserve(observe) {}

    // Runs one plugin call; false when it threw (the exception is recorded, not rethrown).
    bool run(const std::string& name, const std::function<void(CallRecord&)>& call) {
        // The observer hears the name before the call starts, so a call that never returns has
        // already been announced.
        if (mObserve) mObserve(name);
        CallRecord entry;
        entry.call = name;
        auto start = std::chrono::steady_clock::now();
        bool ok = true;
        try {
            call(entry);
        } catch (const std::exception& e) {
            entry.exception = e.what();
            ok = false;
        } catch (...) {
            entry.exception = "unknown exception";
            ok = false;
        }
        entry.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!ok) mRecord.pluginThrew = true;
        // Pushed whether or not the call threw, so after run() the last element of calls is this
        // call. runPlugin relies on that for requestMs and for the null check after create.
        mRecord.calls.push_back(std::move(entry));
        return ok;
    }

private:
    RunRecord& mRecord;
    const CallObserver& mObserve;
};

}  // namespace

RunRecord runPlugin(Capture& capture, const PluginLibrary& library, const CallObserver& observeCall) {
    RunRecord record;
    record.libraryPath = library.path();
    PluginWraperProvider& provider = library.provider();
    if (observeCall) observeCall("getName");
    record.name = provider.getName();
    CallLog calls(record, observeCall);
    // Declared before the plugin so that it is destroyed after it: the plugin holds a pointer to
    // it through the node interface.
    ResultCollector collector;

    std::unique_ptr<vualgo2::PluginWraper> plugin;
    calls.run("create", [&](CallRecord&) { plugin.reset(provider.create()); });
    if (plugin) {
        vualgo2::VuaNodeInterface node;
        node.owner = &collector;
        node.resultCallback = &ResultCollector::callback;

        // From here on ok turns false only when a call throws. A status or an answer is just
        // recorded: if isEnabled returns false, the request still runs.
        bool ok = calls.run("initialize", [&](CallRecord& c) { c.status = plugin->initialize(&capture.createInfo, node); });
        if (ok && capture.askEnabled)
            ok = calls.run("isEnabled", [&](CallRecord& c) {
                c.answer = plugin->isEnabled(paramsFor(capture));
                record.enabled = c.answer;
            });
        if (ok) ok = calls.run("needPreProcess", [&](CallRecord& c) { c.answer = plugin->needPreProcess(paramsFor(capture)); });
        if (ok) {
            progress("processRequest (" + std::string(formName(capture.form)) + ") on " + record.name);
            ok = calls.run("processRequest", [&](CallRecord& c) {
                // The request type picks the processRequest overload. The maps are built inside
                // the timed call, so the recorded time includes building them.
                if (capture.form == RequestForm::Buffers) {
                    vualgo2::ProcessRequestInfo request;
                    request.inputBuffersMap = bufferMap(capture.inputs);
                    request.outputBuffersMap = bufferMap(capture.outputs);
                    c.status = plugin->processRequest(&request);
                } else {
                    // This form hands over inputs, a frame number and a timestamp, but no output
                    // buffers.
                    vualgo2::ProcessRequestInfoV2 request;
                    request.inputBuffersMap = bufferMap(capture.inputs);
                    request.frameNumber = capture.frameNumber;
                    request.timestamp = capture.timestamp;
                    c.status = plugin->processRequest(&request);
                }
                record.status = c.status;
            });
            // Set even when processRequest threw, whereas record.status then stays unset.
            record.requestMs = record.calls.back().ms;
        }
        if (ok && capture.flush)
            calls.run("flushRequest", [&](CallRecord& c) {
                vualgo2::FlushRequestInfo info;
                info.hostFrameNumber = capture.frameNumber;
                c.status = plugin->flushRequest(&info);
            });
        // The engine tears a node down whatever happened before.
        calls.run("destroy", [&](CallRecord&) { plugin->destroy(); });
        calls.run("delete", [&](CallRecord&) { plugin.reset(); });
    } else if (record.calls.back().exception.empty()) {
        // An empty exception text means create() returned normally but gave no object. It is
        // flagged like a throw, while the text of a real exception is kept as it is.
        record.calls.back().exception = "create() returned null";
        record.pluginThrew = true;
    }

    {
        std::lock_guard<std::mutex> lock(collector.mutex);
        record.results = collector.results;
    }
    record.log = pelta::android::logLines();
    record.hostLog = pelta::debug::hostLogLines();
    record.dumps = pelta::pluginutils::dumps();
    return record;
}

}  // namespace pelta::host

/*
 * Takes one plugin object through a whole capture request and writes down the time, status, answer
 * or exception of each call on it. runPlugin sends these calls through CallLog, whose false return
 * after an exception skips the remaining steps up to destroy and delete, which run whenever an
 * object was made. Node results gather in a ResultCollector, possibly from other threads, and join
 * the record with the logs and dumps after teardown. A capture in the Buffers form that names no
 * outputs first gets the ones the plugin asks for.
 */
#include "run/PluginRunner.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "android_testing.h"
#include "capture/BufferFiles.h"
#include "common/HostError.h"
#include "common/Progress.h"
#include "debug_testing.h"

namespace pelta::host {

namespace {

// Owner of the node interface: collects what the plugin hands back. The deflicker plugin calls
// back from its worker threads, hence the mutex.
struct ResultCollector {
    std::mutex mutex;
    std::vector<NodeResultRecord> results;

    static void callback(void* owner, uint32_t kind, vualgo2::NodeResult* result) {
        auto* self = static_cast<ResultCollector*>(owner);
        NodeResultRecord record;
        record.kind = kind;
        // A null result still leaves a record, with its kind alone filled in.
        if (result != nullptr) {
            record.frameNumber = result->frameNumber;
            record.timestamp = result->timestamp;
            // The text belongs to the plugin and lives only during the call: copy it.
            if (result->exifInfo != nullptr) record.exifInfo = *result->exifInfo;
        }
        // The record is filled before the lock is taken, so callbacks from several threads wait
        // for each other only over the push.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->results.push_back(std::move(record));
    }
};

class CallLog {
public:
    CallLog(RunRecord& record, const CallObserver& observe) : mRecord(record), mObserve(observe) {}

    // Runs one plugin call; false when it threw (the exception is recorded, not rethrown).
    bool run(const std::string& name, const std::function<void(CallRecord&)>& call) {
        // Told before the call is made, so that the name is already out if the call never returns.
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
        // Stored whether or not the call threw, so right after run() calls.back() is the entry of
        // this call; runPlugin relies on that.
        mRecord.calls.push_back(std::move(entry));
        return ok;
    }

private:
    RunRecord& mRecord;
    const CallObserver& mObserve;
};

}  // namespace

std::map<int, vualgo2::VuaFrameInfo> inputFormats(const Capture& capture) {
    std::map<int, vualgo2::VuaFrameInfo> formats;
    for (const auto& [port, images] : capture.inputs) {
        // A port is described by its first image; one without images has none to read and is left
        // out.
        if (images.empty()) continue;
        vualgo2::VuaFrameInfo info;
        info.format = images.front().geometry.format;
        info.width = images.front().geometry.width;
        info.height = images.front().geometry.height;
        formats[static_cast<int>(port)] = info;
    }
    return formats;
}

void allocateAskedOutputs(Capture& capture, const std::map<int, vualgo2::VuaFrameInfo>& asked, RunRecord& record) {
    const std::string where = "customizeOutBufferFormats";
    if (asked.empty())
        throw HostError(capture.file, "request.outputs",
                        "the capture names no outputs and the plugin's " + where + " asked for none");
    // What the plugin asks for counts against the capture's memory limit as named outputs do.
    uint64_t total = captureMemoryBytes(capture);
    for (const auto& [port, info] : asked) {
        const ImageGeometry g{info.format, info.width, info.height, info.width * bytesPerSample(info.format), info.height};
        // A geometry that checkGeometry objects to is left out of the sum; the next loop meets it
        // again in makeImage.
        if (!checkGeometry(g)) total += imageBytes(g);
    }
    // Summed over the ports first, so a demand over the limit is refused before a buffer is made
    // for it.
    if (total > kMaxCaptureBytes)
        throw HostError(capture.file, "request.outputs",
                        where + " asked for outputs that with the inputs would take " + std::to_string(total) +
                            " bytes, more than the " + std::to_string(kMaxCaptureBytes) + " a capture may have");
    for (const auto& [port, info] : asked) {
        const std::string field = "request.outputs." + std::to_string(port) + "[0]";
        // Checked before the cast to the unsigned port key, which would turn -1 into 4294967295.
        if (port < 0) throw HostError(capture.file, field, where + " asked for a negative port");
        CaptureImage image;
        // What makeImage throws is turned into a HostError that names the port's field, such as
        // request.outputs.2[0] for port 2.
        try {
            image = makeImage(info.format, info.width, info.height);
        } catch (const std::exception& e) {
            throw HostError(capture.file, field,
                            where + " asked for format " + std::to_string(info.format) + " " + std::to_string(info.width) +
                                "x" + std::to_string(info.height) + ", which no buffer can be (" + e.what() + ")");
        }
        image.field = field;
        capture.outputs[static_cast<uint32_t>(port)].push_back(std::move(image));
        record.allocatedOutputs.push_back({static_cast<uint32_t>(port), info.format, info.width, info.height});
    }
}

RunRecord runPlugin(Capture& capture, const PluginLibrary& library, const CallObserver& observeCall) {
    RunRecord record;
    record.libraryPath = library.path();
    PluginWraperProvider& provider = library.provider();
    // getName is asked of the provider before CallLog exists, so the observer is told by hand and
    // no CallRecord is made.
    if (observeCall) observeCall("getName");
    record.name = provider.getName();
    CallLog calls(record, observeCall);
    // Declared before plugin so that it is destroyed after it, and the owner pointer given to the
    // node stays good while the object lives.
    ResultCollector collector;

    std::unique_ptr<vualgo2::PluginWraper> plugin;
    std::exception_ptr hostProblem;
    calls.run("create", [&](CallRecord&) { plugin.reset(provider.create()); });
    if (plugin) {
        vualgo2::VuaNodeInterface node;
        node.owner = &collector;
        node.resultCallback = &ResultCollector::callback;

        // The status is only recorded: a non-zero one lets the run go on, as run() returns false
        // on an exception alone.
        bool ok = calls.run("initialize", [&](CallRecord& c) { c.status = plugin->initialize(&capture.createInfo, node); });
        // Only the Buffers form hands output buffers to processRequest, so only there is the
        // plugin asked for them.
        if (ok && capture.form == RequestForm::Buffers && capture.outputs.empty()) {
            std::map<int, vualgo2::VuaFrameInfo> asked;
            ok = calls.run("customizeOutBufferFormats", [&](CallRecord&) {
                plugin->customizeOutBufferFormats(asked, inputFormats(capture), {}, vualgo2::customizeOutExtend{});
            });
            if (ok) {
                try {
                    allocateAskedOutputs(capture, asked, record);
                } catch (const HostError&) {
                    hostProblem = std::current_exception();  // after the object is torn down
                    ok = false;
                }
            }
        }
        if (ok && capture.askEnabled)
            ok = calls.run("isEnabled", [&](CallRecord& c) {
                // An answer of false is recorded as well and does not stop the run.
                c.answer = plugin->isEnabled(paramsFor(capture));
                record.enabled = c.answer;
            });
        if (ok) ok = calls.run("needPreProcess", [&](CallRecord& c) { c.answer = plugin->needPreProcess(paramsFor(capture)); });
        // With ok true the last entry is needPreProcess's, and its answer decides on both
        // preProcess and postProcess; no answer counts as false.
        const bool preProcessed = ok && record.calls.back().answer.value_or(false);
        if (ok && preProcessed)
            ok = calls.run("preProcess", [&](CallRecord& c) {
                vualgo2::PreProcessInfo info;
                info.hostFrameNumber = capture.frameNumber;
                info.hostTimestamp = capture.timestamp;
                c.status = plugin->preProcess(info);
            });
        if (ok) {
            progress("processRequest (" + std::string(formName(capture.form)) + ") on " + record.name);
            ok = calls.run("processRequest", [&](CallRecord& c) {
                if (capture.form == RequestForm::Buffers) {
                    vualgo2::ProcessRequestInfo request;
                    request.inputBuffersMap = bufferMap(capture.inputs);
                    request.outputBuffersMap = bufferMap(capture.outputs);
                    c.status = plugin->processRequest(&request);
                } else {
                    vualgo2::ProcessRequestInfoV2 request;
                    request.inputBuffersMap = bufferMap(capture.inputs);
                    request.frameNumber = capture.frameNumber;
                    request.timestamp = capture.timestamp;
                    c.status = plugin->processRequest(&request);
                }
                record.status = c.status;
            });
            // The last entry is processRequest's even when it threw, so a failed request has a
            // time too.
            record.requestMs = record.calls.back().ms;
            if (ok && preProcessed) ok = calls.run("postProcess", [&](CallRecord& c) { c.status = plugin->postProcess(); });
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
        // create neither threw nor gave an object: CallLog saw no exception, so the failure is
        // entered here by hand.
        record.calls.back().exception = "create() returned null";
        record.pluginThrew = true;
    }

    {
        std::lock_guard<std::mutex> lock(collector.mutex);
        record.results = collector.results;
    }
    // Read after destroy and delete, so what the plugin logged or dumped during teardown is
    // included.
    record.log = pelta::android::logLines();
    record.hostLog = pelta::debug::hostLogLines();
    record.dumps = pelta::pluginutils::dumps();
    // The caller gets this error in place of the record; by now the object has been destroyed and
    // deleted.
    if (hostProblem) std::rethrow_exception(hostProblem);
    return record;
}

}  // namespace pelta::host

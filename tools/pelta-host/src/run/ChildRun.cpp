#include "run/ChildRun.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "android_testing.h"
#include "capture/BufferFiles.h"
#include "capture/MetadataJson.h"
#include "common/HostError.h"
#include "common/Interrupt.h"
#include "common/SignalName.h"
#include "run/ChildChannel.h"
#include "run/RunRecordJson.h"

namespace pelta::host {

namespace {

using nlohmann::json;

// Every image of the capture in one fixed order, the same on both sides of the pipe.
std::vector<CaptureImage*> imagesOf(Capture& capture) {
    std::vector<CaptureImage*> images;
    for (ImagePorts* ports : {&capture.inputs, &capture.outputs})
        for (auto& [port, list] : *ports)
            for (CaptureImage& image : list) images.push_back(&image);
    return images;
}

// Each image's name in the result folder, in imagesOf's order.
std::vector<std::string> stemsOf(const Capture& capture) {
    std::vector<std::string> stems;
    for (const ImagePorts* ports : {&capture.inputs, &capture.outputs})
        for (const auto& [port, list] : *ports)
            for (size_t i = 0; i < list.size(); ++i) stems.push_back(bufferStem(ports == &capture.outputs, port, i));
    return stems;
}

// --- child side -------------------------------------------------------------------------------

// The child's one writer: plugin threads log while the main thread reports calls.
struct ChildSender {
    std::mutex mutex;
    FrameWriter writer{-1};
    bool send(FrameType type, const void* data, size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        return writer.send(type, data, size);
    }
    bool send(FrameType type, const std::string& text) { return send(type, text.data(), text.size()); }
    bool sendPages(FrameType type, const void* data, size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        return writer.sendPages(type, data, size);
    }
};

ChildSender* gSender = nullptr;

void sendLogLine(const std::string& line) {
    if (gSender != nullptr) gSender->send(FrameType::Log, line);
}

// Whether pages of this process were written since the fork, from /proc/self/pagemap's soft-dirty
// bit, cleared for the whole process (/proc/self/clear_refs) when this is made. "Mapped here
// alone" would not do: a page the plugin wrote is shared again once the plugin starts a process
// of its own that outlives the request. Only a page present and not soft-dirty counts as
// unwritten. The pagemap is believed only after it told a page of `canary` (memory pelta-host
// filled before the fork) that this process wrote from its neighbour that it did not; without a
// pagemap or soft-dirty tracking, or one that does not pass (an emulator's, say), every buffer
// counts as possibly written.
class PageSharing {
public:
    explicit PageSharing(std::vector<uint8_t>& canary)
        : mFd(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC)), mPage(::sysconf(_SC_PAGESIZE)) {
        if (mFd < 0 || mPage <= 0) return;
        const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
        if (clear < 0) return;
        const bool cleared = ::write(clear, "4", 1) == 1;
        ::close(clear);
        if (!cleared) return;
        const uintptr_t page = static_cast<uintptr_t>(mPage);
        const uintptr_t start = (reinterpret_cast<uintptr_t>(canary.data()) + page - 1) / page * page;
        if (start + 2 * page > reinterpret_cast<uintptr_t>(canary.data()) + canary.size()) return;
        auto* written = reinterpret_cast<uint8_t*>(start);
        const uint8_t* untouched = written + page;
        mTrusted = true;  // for the checks below
        const bool sharedBefore = unwritten(written, 2 * page);
        *static_cast<volatile uint8_t*>(written) = static_cast<uint8_t>(*written + 1);
        mTrusted = sharedBefore && !unwritten(written, page) && unwritten(untouched, page);
    }
    ~PageSharing() {
        if (mFd >= 0) ::close(mFd);
    }
    PageSharing(const PageSharing&) = delete;
    PageSharing& operator=(const PageSharing&) = delete;

    bool unwritten(const std::vector<uint8_t>& bytes) const { return unwritten(bytes.data(), bytes.size()); }

private:
    bool unwritten(const uint8_t* data, size_t size) const {
        if (!mTrusted || size == 0) return false;
        constexpr uint64_t kPresent = uint64_t{1} << 63, kSoftDirty = uint64_t{1} << 55;
        const uintptr_t page = static_cast<uintptr_t>(mPage);
        const uintptr_t first = reinterpret_cast<uintptr_t>(data) / page;
        const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + size - 1) / page;
        uint64_t entries[512];
        for (uintptr_t at = first; at <= last;) {
            const size_t count = static_cast<size_t>(std::min<uintptr_t>(512, last + 1 - at));
            const ssize_t got = ::pread(mFd, entries, count * sizeof entries[0], static_cast<off_t>(at * sizeof entries[0]));
            if (got != static_cast<ssize_t>(count * sizeof entries[0])) return false;
            for (size_t i = 0; i < count; ++i)
                if ((entries[i] & kPresent) == 0 || (entries[i] & kSoftDirty) != 0) return false;
            at += count;
        }
        return true;
    }

    int mFd;
    long mPage;
    bool mTrusted = false;
};

// What the child needs to tell which images the request changed, in imagesOf's order.
struct ImagesBefore {
    // The bytes shared with pelta-host, kept (only read) for an image given a copy of its own;
    // empty for one left on the shared pages.
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<char> onSharedPages;
};

// Every image that exists at the fork gets memory of this process for the plugin to write into:
// a page it wrote in the memory shared copy-on-write with pelta-host would cost a fault and a copy
// each (a 24 MB frame is 6000 of them, slow under virtualisation), where copying all of it at once
// into fresh memory costs little. Except the inputs of a request in the buffers form, which the
// plugin reads and writes its outputs beside: copying those would be fresh memory for nothing.
// They stay on the shared pages (a write still works, copy-on-write) while the pages say so.
ImagesBefore takeOwnCopies(Capture& capture, const PageSharing& pages) {
    ImagesBefore before;
    for (ImagePorts* ports : {&capture.inputs, &capture.outputs})
        for (auto& [port, list] : *ports)
            for (CaptureImage& image : list) {
                const bool stay = capture.form == RequestForm::Buffers && ports == &capture.inputs &&
                                  pages.unwritten(image.memory);
                before.onSharedPages.push_back(stay ? 1 : 0);
                if (stay) {
                    before.bytes.emplace_back();
                    continue;
                }
                std::vector<uint8_t> own(image.memory);
                before.bytes.push_back(std::move(image.memory));
                image.memory = std::move(own);
            }
    return before;
}

// Whether image i kept its bytes: against the bytes kept, or (on shared pages) when no page was
// written. An image on shared pages that was written goes back whole, and pelta-host compares.
bool unchanged(const ImagesBefore& before, size_t i, const CaptureImage& image, const PageSharing& pages) {
    if (i >= before.bytes.size()) return false;  // an output the plugin asked for: new
    if (before.onSharedPages[i]) return pages.unwritten(image.memory);
    return before.bytes[i] == image.memory;
}

[[noreturn]] void childMain(int fd, Capture& capture, std::vector<uint8_t>& canary,
                            const std::function<RunRecord(const ChildSide&)>& work) {
    restoreDefaultCrashSignals();
    restoreDefaultInterruptSignals();
    // Never outlives the process that started it: a plugin that hangs would run on for ever.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    static ChildSender sender;
    sender.writer = FrameWriter(fd);
    gSender = &sender;
    pelta::android::setLogListener(&sendLogLine);

    ChildSide side;
    side.observeCall = [](const std::string& call) { gSender->send(FrameType::Call, call); };
    side.announceFolder = [](const std::string& temp) { gSender->send(FrameType::Folder, temp); };
    int code = 0;
    try {
        const PageSharing pages(canary);
        const ImagesBefore before = takeOwnCopies(capture, pages);
        const RunRecord record = work(side);
        pelta::android::setLogListener(nullptr);
        const std::vector<uint8_t> cbor = json::to_cbor(runRecordToJson(record));
        bool sent = sender.send(FrameType::Record, cbor.data(), cbor.size());
        const std::vector<CaptureImage*> images = imagesOf(capture);
        for (size_t i = 0; i < images.size(); ++i) {
            CaptureImage* image = images[i];
            if (!sent) break;
            // The memory is not touched again before this process ends: the pipe may keep its pages.
            if (unchanged(before, i, *image, pages))
                sent = sender.send(FrameType::Unchanged, nullptr, 0);
            else
                sent = sender.sendPages(FrameType::Memory, image->memory.data(), image->memory.size());
            const std::vector<uint8_t> metadata = json::to_cbor(
                json::array({metadataToJson(image->metadata.get()), metadataToJson(image->physicalMetadata.get())}));
            if (sent) sent = sender.send(FrameType::Metadata, metadata.data(), metadata.size());
        }
        if (sent) sender.send(FrameType::Done, nullptr, 0);
    } catch (const HostError& e) {
        sender.send(FrameType::Error,
                    json{{"file", e.file()}, {"field", e.field()}, {"message", e.message()}}.dump(-1, ' ', false,
                                                                                                   json::error_handler_t::replace));
        code = 2;
    } catch (const std::exception& e) {
        sender.send(FrameType::Error, json{{"file", ""}, {"field", ""}, {"message", e.what()}}.dump(
                                          -1, ' ', false, json::error_handler_t::replace));
        code = 2;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);  // the parent owns everything else: no destructors, no atexit handlers here
}

// --- parent side ------------------------------------------------------------------------------

struct ParentView {
    std::deque<std::string> lastLog;
    std::string call;
    std::string folder;
    std::optional<json> error;
    std::optional<RunRecord> record;
    size_t imagesReceived = 0;
    bool done = false;
};

void removeFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// A buffer the request may have changed, as the child sent it: when it differs, the bytes it had
// before go to `prior` (moved, not copied) and the new ones, read into memory of their own, take
// their place.
bool takeBack(FrameReader& reader, CaptureImage& image, const std::string& stem, uint64_t size, PriorBuffers& prior) {
    std::vector<uint8_t> after(size);
    if (!reader.payload(after.data(), size)) return false;
    if (after == image.memory) return true;
    prior.byStem[stem] = std::move(image.memory);
    image.memory = std::move(after);
    return true;
}

void readChild(int fd, Capture& capture, ParentView& view, PriorBuffers& prior,
               bool stopOnInterrupt = true) {
    FrameReader reader(fd, stopOnInterrupt);
    std::vector<CaptureImage*> images = imagesOf(capture);
    // The images that existed before the fork; outputs the plugin asked for are new.
    const size_t existing = images.size();
    std::vector<std::string> stems = stemsOf(capture);
    FrameType type;
    uint64_t size = 0;
    std::string text;
    while (reader.next(type, size)) {
        bool ok = true;
        switch (type) {
            case FrameType::Call:
                ok = reader.payload(view.call, size);
                break;
            case FrameType::Log:
                ok = reader.payload(text, size);
                view.lastLog.push_back(text);
                if (view.lastLog.size() > kCrashLogLines) view.lastLog.pop_front();
                break;
            case FrameType::Folder:
                ok = reader.payload(view.folder, size);
                break;
            case FrameType::Error:
                ok = reader.payload(text, size);
                if (ok) view.error = json::parse(text, nullptr, false);
                break;
            case FrameType::Record:
                ok = reader.payload(text, size);
                if (!ok) break;
                view.record = runRecordFromJson(json::from_cbor(text));
                // Outputs the plugin asked for in the child exist here too, laid out alike.
                for (const AllocatedOutput& o : view.record->allocatedOutputs) {
                    CaptureImage image = makeImage(o.format, o.width, o.height);
                    image.field = "request.outputs." + std::to_string(o.port) + "[0]";
                    capture.outputs[o.port].push_back(std::move(image));
                }
                images = imagesOf(capture);
                stems = stemsOf(capture);
                break;
            case FrameType::Unchanged:
                if (view.imagesReceived >= existing || size != 0) return;  // only an image of before can be
                break;
            case FrameType::Memory: {
                if (view.imagesReceived >= images.size() || images[view.imagesReceived]->memory.size() != size)
                    return;  // not what was sent down: treat as a broken child
                if (view.imagesReceived >= existing)
                    ok = reader.payload(images[view.imagesReceived]->memory.data(), size);
                else
                    ok = takeBack(reader, *images[view.imagesReceived], stems[view.imagesReceived], size, prior);
                break;
            }
            case FrameType::Metadata: {
                ok = reader.payload(text, size) && view.imagesReceived < images.size();
                if (!ok) break;
                const json both = json::from_cbor(text);
                CaptureImage& image = *images[view.imagesReceived++];
                image.metadata = metadataFromJson(both.at(0), "", image.field + ".metadata");
                image.physicalMetadata =
                    both.at(1).is_null() ? nullptr : metadataFromJson(both.at(1), "", image.field + ".physicalMetadata");
                break;
            }
            case FrameType::Done:
                view.done = view.record.has_value() && view.imagesReceived == images.size();
                break;
            default:
                ok = reader.skip(size);
        }
        if (!ok) return;
    }
}

}  // namespace

void restoreDefaultCrashSignals() {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(sig, SIG_DFL);
}

ChildResult runInChildProcess(Capture& capture, const std::function<RunRecord(const ChildSide&)>& work) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw HostError("", "", std::string("cannot make a pipe: ") + strerror(errno));
    // Pages the child may write to check what its pagemap says (PageSharing), filled here.
    std::vector<uint8_t> canary(static_cast<size_t>(std::max(4096L, ::sysconf(_SC_PAGESIZE))) * 3, 1);
    // Room for a frame's pages per wake-up of the reader (best effort: the default works too).
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    // Whatever is buffered would be written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw HostError("", "", std::string("cannot start the plugin's process: ") + strerror(errno));
    }
    if (pid == 0) {
        ::close(fds[0]);
        childMain(fds[1], capture, canary, work);
    }
    ::close(fds[1]);
    ParentView view;
    PriorBuffers prior;
    try {
        readChild(fds[0], capture, view, prior);
    } catch (const std::exception&) {
        view.done = false;  // a frame that does not parse: the child is not to be trusted
    }
    if (interruptSignal() != 0) {
        // SIGINT or SIGTERM: the plugin's process goes first, then what it made; the folders
        // above go as the exception unwinds, as after a failure.
        ::kill(pid, SIGKILL);
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        // The folder may have been announced after the reading stopped: read what is left.
        ParentView rest;
        try {
            readChild(fds[0], capture, rest, prior, false);
        } catch (const std::exception&) {
        }
        ::close(fds[0]);
        removeFolder(view.folder);
        removeFolder(rest.folder);
        throw Interrupted(interruptSignal());
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (interruptSignal() != 0) {
        removeFolder(view.folder);
        throw Interrupted(interruptSignal());
    }

    const bool exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (view.done && exitedCleanly) return {std::move(*view.record), view.folder, std::move(prior)};
    removeFolder(view.folder);
    if (view.error && view.error->is_object() && WIFEXITED(status))
        throw HostError(view.error->value("file", ""), view.error->value("field", ""),
                        view.error->value("message", "the plugin's process failed"));
    std::string how = WIFSIGNALED(status) ? signalName(WTERMSIG(status))
                      : WIFEXITED(status) ? "exit(" + std::to_string(WEXITSTATUS(status)) + ")"
                                          : "an unknown end";
    const std::string where = view.call.empty() ? "" : " in " + view.call;
    throw PluginCrash("plugin crashed: " + how + where, {view.lastLog.begin(), view.lastLog.end()});
}

}  // namespace pelta::host

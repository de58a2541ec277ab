// A plugin library that dies (or hangs) on purpose, for the tests of pelta-host's crash handling. Which way
// it dies and where is chosen when it is built (CRASH_HOW, CRASH_WHERE); it logs a line before.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "PluginWraper.h"
#include "log/log.h"

namespace {

enum How { Segv = 1, Abort = 2, Exit = 3, Hang = 4, WriteInputAndFork = 5 };
enum Where { InPeltaconnect = 1, InInitialize = 2, InProcessRequest = 3 };

void dieIfHere(Where where, const char* name) {
    if (CRASH_WHERE != where) return;
    __android_log_print(ANDROID_LOG_ERROR, "CrashingPlugin", "about to die in %s", name);
    switch (CRASH_HOW) {
        case Segv: ::raise(SIGSEGV); break;
        case Abort: std::abort();
        case Exit: std::exit(3);
        case Hang:
            for (;;) ::pause();  // never returns; only a signal that kills ends it
        case WriteInputAndFork: break;  // processRequest below
    }
}

// Not a crash: a plugin that changes one byte of its input and then starts a process of its own
// that outlives the request (the written page is then shared again with that process).
void writeInputAndFork(vualgo2::BufferMap& inputs) {
    if (CRASH_HOW != WriteInputAndFork || inputs.empty() || inputs.begin()->second.empty()) return;
    uint8_t* plane = inputs.begin()->second.front().plane[0];
    if (plane == nullptr) return;
    plane[100] = static_cast<uint8_t>(plane[100] + 1);
    if (::fork() == 0) {
        ::sleep(2);
        ::_exit(0);
    }
}

class CrashingPlugin : public vualgo2::PluginWraper {
public:
    int initialize(vualgo2::CreateInfo*, vualgo2::VuaNodeInterface) override {
        __android_log_print(ANDROID_LOG_INFO, "CrashingPlugin", "initialized");
        dieIfHere(InInitialize, "initialize");
        return 0;
    }
    int processRequest(vualgo2::ProcessRequestInfo* info) override {
        dieIfHere(InProcessRequest, "processRequest");
        if (info != nullptr) writeInputAndFork(info->inputBuffersMap);
        return 0;
    }
    int processRequest(vualgo2::ProcessRequestInfoV2* info) override {
        dieIfHere(InProcessRequest, "processRequest");
        if (info != nullptr) writeInputAndFork(info->inputBuffersMap);
        return 0;
    }
    int flushRequest(vualgo2::FlushRequestInfo*) override { return 0; }
    void destroy() override {}
    bool isEnabled(vualgo2::VuaParams) override { return true; }
};

class CrashingProvider : public PluginWraperProvider {
public:
    vualgo2::PluginWraper* create() const override { return new CrashingPlugin(); }
    std::string getName() const override { return "CrashingPlugin"; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool peltaconnect(vualgo2::ProviderManager& host) {
    dieIfHere(InPeltaconnect, "peltaconnect");
    host.add(new CrashingProvider());
    return true;
}

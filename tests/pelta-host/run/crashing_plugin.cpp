// A plugin library that dies (or hangs) on purpose, for the tests of pelta-host's crash handling. Which way
// it dies and where is chosen when it is built (CRASH_HOW, CRASH_WHERE); it logs a line before.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "PluginWraper.h"
#include "log/log.h"

namespace {

enum How { Segv = 1, Abort = 2, Exit = 3, Hang = 4 };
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
    }
}

class CrashingPlugin : public vualgo2::PluginWraper {
public:
    int initialize(vualgo2::CreateInfo*, vualgo2::VuaNodeInterface) override {
        __android_log_print(ANDROID_LOG_INFO, "CrashingPlugin", "initialized");
        dieIfHere(InInitialize, "initialize");
        return 0;
    }
    int processRequest(vualgo2::ProcessRequestInfo*) override {
        dieIfHere(InProcessRequest, "processRequest");
        return 0;
    }
    int processRequest(vualgo2::ProcessRequestInfoV2*) override {
        dieIfHere(InProcessRequest, "processRequest");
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

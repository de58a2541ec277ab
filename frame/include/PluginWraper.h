// The plugin base class, the provider base and the entry point every plugin library exports.
//
// The engine calls plugin operations by virtual slot, so the order of the virtual functions below
// is a binary interface: never insert, remove or reorder one.
#pragma once

#include <map>
#include <string>

#include "ProviderManager.h"
#include "VuaPluginTypes.h"

namespace vualgo2 {

class PluginWraper {
public:
    virtual int initialize(CreateInfo* info, VuaNodeInterface node) = 0;           // slot 0
    virtual int preProcess(PreProcessInfo info);                                   // slot 1
    virtual bool needPreProcess(VuaParams params);                                 // slot 2
    virtual int processRequest(ProcessRequestInfo* request) = 0;                   // slot 3
    virtual int processRequest(ProcessRequestInfoV2* request) = 0;                 // slot 4
    virtual void customizeOutBufferFormats(std::map<int, VuaFrameInfo>& outFormats,
                                           const std::map<int, VuaFrameInfo>& inFormats,
                                           const std::map<int, VuaFrameInfo>& otherFormats,
                                           const customizeOutExtend& extend);     // slot 5
    virtual int postProcess();                                                     // slot 6
    virtual int flushRequest(FlushRequestInfo* info) = 0;                          // slot 7
    virtual void destroy() = 0;                                                    // slot 8
    virtual bool isEnabled(VuaParams params) = 0;                                  // slot 9
    virtual void reset();                                                          // slot 10
    virtual int onPrepareRequest(ProcessPluginPrivMessage* message);               // slot 11
    virtual int onProcessDestroy(ProcessPluginPrivMessage* message);               // slot 12
    virtual ~PluginWraper();                                                       // slots 13, 14
    virtual void convertImageParams(const ImageParams& in, VuImageBuffer& out);   // slot 15
    virtual bool isPreProcessed();                                                 // slot 16
    virtual bool supportPreProcess();                                              // slot 17
};

// The field copy between the two image records; writes nothing else, so zero `out` first.
void copyImageParams(const ImageParams& in, VuImageBuffer& out);

}  // namespace vualgo2

class PluginWraperProvider : public vualgo2::Provider {
public:
    // Defined by the engine (com.korvan.camdfx), not by the plugin libraries.
    static const unsigned int PLUMA_INTERFACE_VERSION;
    static const std::string PLUMA_PROVIDER_TYPE;

    unsigned int getVersion() const override;                 // slot 2
    std::string plumaGetType() const override;                // slot 3
    virtual vualgo2::PluginWraper* create() const = 0;        // slot 4
    virtual std::string getName() const = 0;                  // slot 5
};

// Every plugin library defines its entry point with this macro: one provider per call, handed
// over to the engine's registry, exported under the plain name peltaconnect.
#define PELTA_PLUGIN_ENTRY_POINT(ProviderClass)                                          \
    extern "C" __attribute__((visibility("default"))) bool peltaconnect(                 \
        vualgo2::ProviderManager& host) {                                                \
        host.add(new ProviderClass());                                                   \
        return true;                                                                     \
    }

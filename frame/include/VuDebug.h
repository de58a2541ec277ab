// Debug switches, the host log and issue reports of the engine (libcom.korvan.debug).
#pragma once

#include <cstdint>

namespace vudebug {

// Read before every log line: the lowest Android priority that is logged, the enabled groups
// (bit mask) and the mask that sends non-error lines to the host log too.
extern uint32_t gVuCamLogLevel;
extern uint32_t gVuCamLogGroup;
extern uint32_t gVuCamDebugMask;

class Log {
public:
    static const char* vuaGroupToString(uint32_t group);
    // The source path as shown in log lines (without its extension).
    static const char* getFileName(const char* path);
    static void logSystem(uint32_t group, const char* level, const char* file, const char* function,
                          int line, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    static void treskTrigger(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

enum VuOfflineLoggerType : int {
    VU_OFFLINE_LOGGER_CAMERA = 0,
    VU_OFFLINE_LOGGER_ALGO = 1,
};

class VuDebugInterface {
public:
    static VuDebugInterface* getInstance(VuOfflineLoggerType type);
    void stopOfflineLogger();

private:
    explicit VuDebugInterface(VuOfflineLoggerType type) : mType(type) {}
    VuOfflineLoggerType mType;
};

}  // namespace vudebug

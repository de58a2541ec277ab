// The one logging pattern of every plugin.
//
// A line goes to the Android log when the level and group switches let it through, and to the
// engine's host log when its group is on and it is an error or the debug mask is set. The two
// tests are independent and are made before any argument is formatted, so a disabled line costs
// a few loads of global words.
//
// A source file sets VU_LOG_TAG to its component's Android log tag before using the short macros.
#pragma once

#include <log/log.h>

#include "VuDebug.h"

#define VU_LOG_GROUP_PERF 1u
#define VU_LOG_GROUP_PLUGIN 2u
#define VU_LOG_GROUP_FATAL 64u

#define VU_LOG_PRINT(tag, group, prio, letter, fmt, ...)                                         \
    do {                                                                                         \
        if (vudebug::gVuCamLogLevel <= static_cast<uint32_t>(prio) &&                            \
            (vudebug::gVuCamLogGroup & (group)) != 0u) {                                         \
            __android_log_print((prio), (tag), "%s %s:%d %s()" fmt,                              \
                                vudebug::Log::vuaGroupToString(group),                           \
                                vudebug::Log::getFileName(__FILE__), __LINE__, __FUNCTION__,     \
                                ##__VA_ARGS__);                                                  \
        }                                                                                        \
        if ((vudebug::gVuCamLogGroup & (group)) != 0u &&                                         \
            ((prio) == ANDROID_LOG_ERROR || vudebug::gVuCamDebugMask != 0u)) {                   \
            vudebug::Log::logSystem((group), (letter), vudebug::Log::getFileName(__FILE__),      \
                                    __FUNCTION__, __LINE__, fmt, ##__VA_ARGS__);                 \
        }                                                                                        \
    } while (0)

#define VU_LOGD_TAG(tag, group, fmt, ...) VU_LOG_PRINT(tag, group, ANDROID_LOG_DEBUG, "D", fmt, ##__VA_ARGS__)
#define VU_LOGI_TAG(tag, group, fmt, ...) VU_LOG_PRINT(tag, group, ANDROID_LOG_INFO, "I", fmt, ##__VA_ARGS__)
#define VU_LOGW_TAG(tag, group, fmt, ...) VU_LOG_PRINT(tag, group, ANDROID_LOG_WARN, "W", fmt, ##__VA_ARGS__)
#define VU_LOGE_TAG(tag, group, fmt, ...) VU_LOG_PRINT(tag, group, ANDROID_LOG_ERROR, "E", fmt, ##__VA_ARGS__)

#define VU_LOGD(fmt, ...) VU_LOGD_TAG(VU_LOG_TAG, VU_LOG_GROUP_PLUGIN, fmt, ##__VA_ARGS__)
#define VU_LOGI(fmt, ...) VU_LOGI_TAG(VU_LOG_TAG, VU_LOG_GROUP_PLUGIN, fmt, ##__VA_ARGS__)
#define VU_LOGW(fmt, ...) VU_LOGW_TAG(VU_LOG_TAG, VU_LOG_GROUP_PLUGIN, fmt, ##__VA_ARGS__)
#define VU_LOGE(fmt, ...) VU_LOGE_TAG(VU_LOG_TAG, VU_LOG_GROUP_PLUGIN, fmt, ##__VA_ARGS__)

#define VU_FATAL_TEXT " Fatal error occurred and abort() was triggered, check it!"

// The fatal-error report: the error line in the fatal group, an issue report to the engine, and
// both offline loggers stopped. The caller then gives up its operation.
#define VU_REPORT_FATAL_ERROR(tag)                                                              \
    do {                                                                                         \
        VU_LOGE_TAG(tag, VU_LOG_GROUP_FATAL, VU_FATAL_TEXT);                                     \
        vudebug::Log::treskTrigger("%s", VU_FATAL_TEXT);                                         \
        vudebug::VuDebugInterface::getInstance(vudebug::VU_OFFLINE_LOGGER_CAMERA)                \
            ->stopOfflineLogger();                                                               \
        vudebug::VuDebugInterface::getInstance(vudebug::VU_OFFLINE_LOGGER_ALGO)                  \
            ->stopOfflineLogger();                                                               \
    } while (0)

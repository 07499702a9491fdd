// SPDX-License-Identifier: MIT
// PipeWire's own log, written through Huesnap's logging category.
#include "pipewirelog.h"

#include <spa/support/log.h>
#include <pipewire/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Turns the messages PipeWire logs into lines of a Qt logging category, at a matching Qt severity.
// routePipeWireLog fills a method table with the two logThroughQt overloads and hands PipeWire a
// log object built on it; the variadic overload only packs its arguments for the va_list one.
Q_LOGGING_CATEGORY(lcPipeWire, "huesnap.pipewire")

namespace desktop {

namespace {

void logThroughQt(void *, spa_log_level level, const char *, int, const char *, const char *format,
                  va_list arguments)
{
    char text[512];
    // Text beyond 511 characters is cut off.
    std::vsnprintf(text, sizeof(text), format, arguments);
    // Graver levels have smaller numbers, so errors come this way too.
    if (level <= SPA_LOG_LEVEL_WARN)
        qCWarning(lcPipeWire, "%s", text);
    else if (level == SPA_LOG_LEVEL_INFO)
        qCInfo(lcPipeWire, "%s", text);
    else
        qCDebug(lcPipeWire, "%s", text);
}

void logThroughQt(void *object, spa_log_level level, const char *file, int line, const char *function,
                  const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logThroughQt(object, level, file, line, function, format, arguments);
    va_end(arguments);
}

} // namespace

void routePipeWireLog()
{
    static const spa_log_methods methods = [] {
        spa_log_methods table{};
        table.version = 0;
        table.log = logThroughQt;
        table.logv = logThroughQt;
        return table;
    }();
    // Static like its table: PipeWire keeps using both after this call returns.
    static spa_log log = [] {
        spa_log handler{};
        handler.iface = SPA_INTERFACE_INIT(SPA_TYPE_INTERFACE_Log, SPA_VERSION_LOG, &methods, nullptr);
        handler.level = SPA_LOG_LEVEL_WARN;
        return handler;
    }();
    if (!std::getenv("PIPEWIRE_DEBUG"))
        pw_log_set(&log);
}

} // namespace desktop

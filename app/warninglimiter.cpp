// SPDX-License-Identifier: MIT
// The command route's warnings about dropped clients, at most a line a second.
#include "warninglimiter.h"

#include "commandlog.h"

namespace {

// At most one warning line a second about dropped clients.
constexpr int kWarningWindowMs = 1000;

} // namespace

WarningLimiter::WarningLimiter(QObject *parent)
    : QObject(parent)
{
    window.setSingleShot(true);
    window.setInterval(kWarningWindowMs);
    connect(&window, &QTimer::timeout, this, &WarningLimiter::summarise);
}

void WarningLimiter::warn(const QString &text)
{
    if (window.isActive()) {
        ++suppressed;
        return;
    }
    qCWarning(logCommand, "%s", qPrintable(text));
    window.start();
}

void WarningLimiter::summarise()
{
    if (suppressed == 0)
        return;
    qCWarning(logCommand, "Dropped %d more command clients in the last second", suppressed);
    suppressed = 0;
    window.start();
}

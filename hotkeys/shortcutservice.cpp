// SPDX-License-Identifier: MIT
#include "shortcutservice.h"

#include "hotkeylog.h"
#include "shortcutactions.h"

// Turns a shortcut id into a sample or copy request by searching shortcutActions(), and keeps the
// one-way settled flag that lets a single outcome through.
bool ShortcutService::dispatch(const QString &id, const char *service)
{
    for (const ShortcutAction &action : shortcutActions()) {
        if (id != QLatin1String(action.id))
            continue;
        qCDebug(logHotKeys, "Hotkey %s pressed (%s)", qPrintable(shortcutKeysText(action)), service);
        if (action.kind == ShortcutAction::Kind::Sample)
            emit sampleRequested(action.row);
        else
            emit copyRequested(action.row);
        return true;
    }
    return false;
}

void ShortcutService::fail(const QString &reason, bool timedOut)
{
    if (settle())
        emit failed(reason, timedOut);
}

bool ShortcutService::settle()
{
    // The first caller gets true and may report its outcome; a fail() after that emits nothing.
    if (settled)
        return false;
    settled = true;
    return true;
}

// SPDX-License-Identifier: MIT
// The session claim on Windows: a lock whose process id now names another
// process, and the right to bring a window to the front.
#include "sessionclaim.h"

#include <QFile>

#include <windows.h>

bool removeLockWithoutHolder(const QString &path)
{
    // Windows hands out a dead process's id again soon (Wine, after its
    // server restarts, the very same ids in the same order), so the id in a
    // lock left by a Huesnap that was killed may now be a live process's,
    // even this one's, and the lock then passes for held for good. The
    // holder keeps the file open without letting others delete it: a lock
    // that can be removed has no holder.
    return QFile::remove(path);
}

void lendForegroundRight()
{
    // Windows lets only the process the user just started bring a window to
    // the front; this one lends that right to the running one.
    AllowSetForegroundWindow(ASFW_ANY);
}

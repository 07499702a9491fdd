// SPDX-License-Identifier: MIT
// The session claim on Unix, which adds nothing: QLockFile already tells a
// lock whose process is gone, and raising a window needs no right lent.
#include "sessionclaim.h"

bool removeLockWithoutHolder(const QString &)
{
    return false;
}

void lendForegroundRight()
{
}

// SPDX-License-Identifier: MIT
#include "swatchtooltip.h"

QString swatchToolTip(const QStringList &notices)
{
    QStringList shown;
    for (const QString &notice : notices) {
        if (!notice.isEmpty())
            shown.append(notice);
    }
    // A blank line between notices keeps a notice of two lines readable.
    return shown.join(QStringLiteral("\n\n"));
}

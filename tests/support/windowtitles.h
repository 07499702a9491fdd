// SPDX-License-Identifier: MIT
#pragma once

// The titles of the program's windows, built as the program builds them: its
// name and the version text that CMake takes from project().

#include "version.h"

#include <QString>

inline QString mainWindowTitle()
{
    return QStringLiteral("Huesnap " HUESNAP_VERSION_TEXT);
}

inline QString aboutBoxTitle()
{
    return QStringLiteral("About Huesnap V" HUESNAP_VERSION_TEXT);
}

// A pattern that matches exactly this title in xdotool's regular
// expressions (POSIX extended).
inline QString exactTitlePattern(const QString &title)
{
    static const QString kSpecial = QStringLiteral(".[]()*+?{}|^$\\");
    QString pattern = QStringLiteral("^");
    for (const QChar c : title) {
        if (kSpecial.contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    return pattern + QLatin1Char('$');
}

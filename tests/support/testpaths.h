// SPDX-License-Identifier: MIT
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>

// A program or file of this build or checkout. The build hands it over
// relative to the test program's own folder, so that no compile line names
// the checkout's folder and a clone elsewhere reuses the compiler cache.
inline QString testPath(const char *fromTestFolder)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                           + QString::fromUtf8(fromTestFolder));
}

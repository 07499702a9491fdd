// SPDX-License-Identifier: MIT
// The screen cast's restore token, read back and kept between runs.
#include "restoretokenfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A restore token is a UUID; a file much longer than one holds something else.
constexpr qint64 kMaxTokenBytes = 256;

} // namespace

RestoreTokenFile::RestoreTokenFile()
    : RestoreTokenFile(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                       + QStringLiteral("/screencast-restore-token"))
{
}

RestoreTokenFile::RestoreTokenFile(const QString &path)
    : filePath(path)
{
}

bool RestoreTokenFile::isWellFormed(const QString &token)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(token).hasMatch();
}

QString RestoreTokenFile::read() const
{
    QFile file(filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Cannot read the screen cast permission in %s (%s): the desktop asks again",
                 qPrintable(filePath), qPrintable(file.errorString()));
        return {};
    }
    const QByteArray content = file.read(kMaxTokenBytes + 1);
    const QString token = QString::fromUtf8(content).trimmed();
    if (content.size() > kMaxTokenBytes || !isWellFormed(token)) {
        qWarning("The screen cast permission in %s is not one the desktop gave: ignored, the desktop asks again",
                 qPrintable(filePath));
        return {};
    }
    return token;
}

bool RestoreTokenFile::keep(const QString &token) const
{
    if (token.isEmpty()) {
        QFile::remove(filePath);
        return false;
    }
    if (!isWellFormed(token)) {
        qWarning("The desktop portal gave a screen cast permission that is not a UUID: not kept");
        return false;
    }
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // QSaveFile does not replace a file it may not write (one left without
    // any permission, say): that one goes first.
    const QFileInfo existing(filePath);
    if (existing.exists() && !existing.isWritable())
        QFile::remove(filePath);
    // The token lets whoever holds it cast the screen without a dialog: only
    // its owner may read it.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(token.toUtf8() + '\n') < 0 || !file.commit()) {
        qWarning("Cannot keep the screen cast permission in %s: the next start asks again",
                 qPrintable(filePath));
        return false;
    }
    return true;
}

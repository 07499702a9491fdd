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

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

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
    // Neither a link followed nor a pipe waited on: the token is only ever
    // kept as a file of its own.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return {};
    if (fd < 0 && errno != ELOOP) {
        qWarning("Cannot read the screen cast permission in %s (%s): the desktop asks again",
                 qPrintable(filePath), qPrintable(qt_error_string(errno)));
        return {};
    }
    QFile file;
    struct stat info {};
    // Only a file that this user wrote and no one else could have: another
    // user's token, or one planted where others may write, is none of ours.
    const bool ownFile = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && !(info.st_mode & (S_IWGRP | S_IWOTH)) && info.st_size <= kMaxTokenBytes
        && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (fd >= 0 && !file.isOpen())
        ::close(fd);
    // The bytes as they are: a NUL ends no token early.
    const QByteArray content = ownFile ? file.read(kMaxTokenBytes + 1) : QByteArray();
    const QString token = QString::fromUtf8(content.constData(), content.size()).trimmed();
    if (!ownFile || content.size() > kMaxTokenBytes || !isWellFormed(token)) {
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
    // any permission, say), and writes through a link to where it points:
    // either goes first.
    const QFileInfo existing(filePath);
    if (existing.isSymLink() || (existing.exists() && !existing.isWritable()))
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

// SPDX-License-Identifier: MIT
// The command address on Unix: a socket file in the user's private runtime
// folder, and the peer's user read from the socket.
#include "commandaddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString userName()
{
    if (const passwd *entry = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(::geteuid());
}

// The folder the socket goes into: XDG_RUNTIME_DIR, or where that is unset a
// folder of the user's own in the temporary folder. Either must be a folder
// that belongs to the user and that nobody else may enter; otherwise another
// user could listen in Huesnap's place or reach its socket.
QString privateRuntimeFolder(QString *refusal)
{
    QString path = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (path.isEmpty()) {
        path = QDir(QDir::tempPath()).filePath(QStringLiteral("runtime-%1").arg(safeForName(userName())));
    } else if (QDir::isRelativePath(path)) {
        *refusal = QCoreApplication::translate("CommandServer", "XDG_RUNTIME_DIR is not an absolute path (%1)")
                       .arg(path);
        return QString();
    }
    // A missing one is made private from the start (as Qt makes it); an
    // existing one is checked below.
    ::mkdir(QFile::encodeName(path).constData(), S_IRWXU);
    // The folder itself, not where a link leads: another user may plant a
    // link under that name in the shared temporary folder, to a folder of
    // ours now and to one of theirs once Huesnap has looked.
    struct stat status = {};
    const bool found = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
    if (found && S_ISLNK(status.st_mode)) {
        *refusal = QCoreApplication::translate("CommandServer", "the runtime folder %1 is a symbolic link").arg(path);
        return QString();
    }
    if (!found || !S_ISDIR(status.st_mode)) {
        *refusal = QCoreApplication::translate("CommandServer", "the runtime folder %1 is missing and cannot be made").arg(path);
        return QString();
    }
    if (status.st_uid != ::geteuid()) {
        *refusal = QCoreApplication::translate("CommandServer", "the runtime folder %1 belongs to another user")
                       .arg(path);
        return QString();
    }
    if (status.st_mode & (S_IRWXG | S_IRWXO)) {
        *refusal = QCoreApplication::translate("CommandServer",
                                               "the runtime folder %1 is open to other users (mode %2, not 0700)")
                       .arg(path)
                       .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return QString();
    }
    return path;
}

} // namespace

CommandAddress systemCommandAddress(const desktop::Session &, const QString &key)
{
    CommandAddress address;
    const QDir folder(privateRuntimeFolder(&address.refusal));
    if (!address.refusal.isEmpty())
        return address;
    address.name = folder.filePath(QStringLiteral("huesnap-%1.socket").arg(key));
    address.lockPath = folder.filePath(QStringLiteral("huesnap-%1.lock").arg(key));
    return address;
}

bool peerIsThisUser(qintptr descriptor)
{
#ifdef SO_PEERCRED
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
#else
    // The private folder alone keeps others out here.
    static_cast<void>(descriptor);
    return true;
#endif
}

bool addressStillThere(const QString &fullServerName)
{
    return QFileInfo::exists(fullServerName);
}

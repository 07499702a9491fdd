// SPDX-License-Identifier: MIT
// The command address on Windows: a named pipe per user and session, kept
// from other users by the pipe's access list.
#include "commandaddress.h"

#include "desktopprofile.h"

#include <QDir>

CommandAddress systemCommandAddress(const desktop::Session &session, const QString &key)
{
    // Named pipes are shared by every session of the machine: the user's name
    // and the session keep them apart, and the server's access option keeps
    // others from opening it. The lock lives in the user's own temporary folder.
    QString sessionName = key;
    if (session.x11Display.empty() && session.waylandDisplay.empty() && !qEnvironmentVariableIsEmpty("SESSIONNAME"))
        sessionName = safeForName(qEnvironmentVariable("SESSIONNAME"));
    const QString base =
        QStringLiteral("huesnap-%1-%2").arg(safeForName(qEnvironmentVariable("USERNAME")), sessionName);
    return CommandAddress{base, QDir(QDir::tempPath()).filePath(base + QStringLiteral(".lock")), QString()};
}

bool peerIsThisUser(qintptr)
{
    // The pipe's access list (UserAccessOption) keeps other users out.
    return true;
}

bool addressStillThere(const QString &)
{
    // A pipe has no file that could be removed under the server.
    return true;
}

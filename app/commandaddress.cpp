// SPDX-License-Identifier: MIT
// The parts of the command address that every system shares: the session's
// key and the names made from it.
#include "commandaddress.h"

#include "desktopprofile.h"

#include <QRegularExpression>

namespace {

const QRegularExpression kUnsafeNameCharacters(QStringLiteral("[^A-Za-z0-9._-]"));

} // namespace

QString safeForName(QString text)
{
    return text.replace(kUnsafeNameCharacters, QStringLiteral("_"));
}

QString sessionKey(const QByteArray &waylandDisplay, const QByteArray &x11Display)
{
    if (!waylandDisplay.isEmpty())
        return safeForName(QString::fromLocal8Bit(waylandDisplay));
    // [host]:display[.screen]; the screen is part of one display, and an empty
    // host, "unix" and the path of the display's socket all mean this machine.
    const QString display = QString::fromLocal8Bit(x11Display);
    static const QRegularExpression form(QStringLiteral("^(.*):(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = form.match(display);
    if (!match.hasMatch())
        return display.isEmpty() ? QStringLiteral("default") : safeForName(display);
    QString host = match.captured(1).toLower();
    if (host == QLatin1String("unix") || host.startsWith(QLatin1Char('/')))
        host.clear();
    const QString number = QString::number(match.captured(2).toULongLong());
    return host.isEmpty() ? QStringLiteral("x11-%1").arg(number) : QStringLiteral("x11-%1-%2").arg(safeForName(host), number);
}

CommandAddress commandAddress()
{
    // The desktop session that this Huesnap serves, by its display.
    const desktop::Session desktopSession = desktop::readSession();
    return systemCommandAddress(desktopSession, sessionKey(QByteArray::fromStdString(desktopSession.waylandDisplay),
                                                           QByteArray::fromStdString(desktopSession.x11Display)));
}

QString commandSocketName()
{
    return commandAddress().name;
}

// SPDX-License-Identifier: MIT
// The parts of the command address that every system shares: the session's
// key and the names made from it.
#include "commandaddress.h"

#include "desktopprofile.h"

#include <algorithm>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isSafeForName(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || isAsciiDigit(c) || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
}

bool allAsciiDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

} // namespace

// Plain character tests, not regular expressions: compiling one brings a good
// part of PCRE's code into memory at every start.
QString safeForName(QString text)
{
    QString safe;
    safe.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (isSafeForName(text.at(i))) {
            safe.append(text.at(i));
            continue;
        }
        // One character, one '_', also where it takes two UTF-16 units.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        safe.append(QLatin1Char('_'));
    }
    return safe;
}

QString sessionKey(const QByteArray &waylandDisplay, const QByteArray &x11Display)
{
    if (!waylandDisplay.isEmpty())
        return safeForName(QString::fromLocal8Bit(waylandDisplay));
    // [host]:display[.screen]; the screen is part of one display, and an empty
    // host, "unix" and the path of the display's socket all mean this machine.
    const QString display = QString::fromLocal8Bit(x11Display);
    // Whatever follows the last colon is the display number, with or
    // without a screen number; before it stands the host.
    const auto colon = display.lastIndexOf(QLatin1Char(':'));
    const QStringView afterColon = colon < 0 ? QStringView() : QStringView(display).mid(colon + 1);
    const auto dot = afterColon.indexOf(QLatin1Char('.'));
    const QStringView displayNumber = dot < 0 ? afterColon : afterColon.left(dot);
    if (colon < 0 || !allAsciiDigits(displayNumber) || (dot >= 0 && !allAsciiDigits(afterColon.mid(dot + 1))))
        return display.isEmpty() ? QStringLiteral("default") : safeForName(display);
    QString host = display.left(colon).toLower();
    if (host == QLatin1String("unix") || host.startsWith(QLatin1Char('/')))
        host.clear();
    const QString number = QString::number(displayNumber.toString().toULongLong());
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

// SPDX-License-Identifier: MIT
#include "platformchoice.h"

#include "desktopservices.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>

void preferNativeWayland()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    // Qt tries the plugins of the list in order.
    qputenv("QT_QPA_PLATFORM", "wayland;xcb");
}

bool runsOnXWayland()
{
    if (QGuiApplication::platformName() != QLatin1String(desktop::kQtPlatformName))
        return false;
    // Newer XWayland names itself by an extension; every one so far names
    // its outputs XWAYLAND0, XWAYLAND1...
    if (desktop::displayIsXWayland())
        return true;
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        if (screen->name().startsWith(QLatin1String("XWAYLAND")))
            return true;
    }
    return false;
}

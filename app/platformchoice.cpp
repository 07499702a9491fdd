// SPDX-License-Identifier: MIT
#include "platformchoice.h"

#include "desktopservices.h"

#include <QByteArray>
#include <QCoreApplication>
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

void avoidOpenGl()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    // Qt's Wayland plugin (5.15 and 6.4) starts its EGL integration, and with
    // it the GL driver, only to ask whether it may draw window frames, which
    // it then paints in software. Where the compositor draws the frames,
    // Qt is told to draw none and EGL never starts. GNOME draws none for its
    // clients: without Qt's a window could be neither moved nor closed with
    // the mouse, so there the driver is paid for.
    if (qgetenv("QT_QPA_PLATFORM").startsWith("wayland")
        && !qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION") && desktop::compositorDrawsWindowFrames())
        qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

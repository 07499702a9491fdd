// SPDX-License-Identifier: MIT
// This run's desktop, decided once: the one place that asks Qt which
// platform plugin it started and whether its X server is XWayland.
#include "desktopprofile.h"

#include "desktopservices.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>

namespace desktop {

namespace {

bool qtRunsOnXWayland()
{
    // Newer XWayland names itself by an extension; every one so far names
    // its outputs XWAYLAND0, XWAYLAND1...
    if (displayIsXWayland())
        return true;
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        if (screen->name().startsWith(QLatin1String("XWAYLAND")))
            return true;
    }
    return false;
}

DesktopProfile detectDesktop()
{
    const std::string qtPlatform = QGuiApplication::platformName().toStdString();
    const bool onXWayland = qtPlatform == kQtPlatformName && qtRunsOnXWayland();
    return decideDesktop(readSession(), qtPlatform, onXWayland);
}

} // namespace

const DesktopProfile &currentDesktop()
{
    static const DesktopProfile profile = detectDesktop();
    return profile;
}

} // namespace desktop

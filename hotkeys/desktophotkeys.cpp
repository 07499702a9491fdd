// SPDX-License-Identifier: MIT
#include "desktophotkeys.h"

#include "hotkeylog.h"
#include "kglobalaccelhotkeys.h"
#include "portalhotkeys.h"

#include <QDBusConnection>

Q_LOGGING_CATEGORY(logHotKeys, "huesnap.hotkeys")

DesktopHotKeys::DesktopHotKeys(QObject *parent)
    : QObject(parent)
{
}

DesktopHotKeys::~DesktopHotKeys() = default;

void DesktopHotKeys::start()
{
    portal = new PortalHotKeys(QDBusConnection::sessionBus(), this);
    connect(portal, &PortalHotKeys::bound, this, [this] {
        connect(portal, &PortalHotKeys::sampleRequested, this, &DesktopHotKeys::sampleRequested);
        connect(portal, &PortalHotKeys::copyRequested, this, &DesktopHotKeys::copyRequested);
        choose(Route::Portal);
    });
    connect(portal, &PortalHotKeys::failed, this, [this](const QString &reason, bool timedOut) {
        if (timedOut)
            qCWarning(logHotKeys, "The desktop portal did not answer in time (%s): trying the next way to the hotkeys",
                      qPrintable(reason));
        else
            qCDebug(logHotKeys, "No hotkeys through the desktop portal (%s)", qPrintable(reason));
        portal->deleteLater();
        portal = nullptr;
        tryKGlobalAccel();
    });
    portal->start();
}

void DesktopHotKeys::tryKGlobalAccel()
{
    kglobalaccel = new KGlobalAccelHotKeys(QDBusConnection::sessionBus(), this);
    connect(kglobalaccel, &KGlobalAccelHotKeys::registered, this, [this] {
        connect(kglobalaccel, &KGlobalAccelHotKeys::sampleRequested, this, &DesktopHotKeys::sampleRequested);
        connect(kglobalaccel, &KGlobalAccelHotKeys::copyRequested, this, &DesktopHotKeys::copyRequested);
        choose(Route::KGlobalAccel);
    });
    connect(kglobalaccel, &KGlobalAccelHotKeys::failed, this, [this](const QString &reason, bool timedOut) {
        if (timedOut)
            qCWarning(logHotKeys, "KDE's global shortcut service did not answer in time (%s)", qPrintable(reason));
        else
            qCDebug(logHotKeys, "No hotkeys through KDE's global shortcut service (%s)", qPrintable(reason));
        // Not deleted here: it is still emitting this signal.
        kglobalaccel->deleteLater();
        kglobalaccel = nullptr;
        choose(Route::CommandOnly);
    });
    kglobalaccel->start();
}

void DesktopHotKeys::choose(Route route)
{
    chosen = route;
    emit routeChosen(route);
}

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
    connect(portal, &PortalHotKeys::failed, this, [this](const QString &reason) {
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
    if (!kglobalaccel->registerAll()) {
        qCDebug(logHotKeys, "No hotkeys through KDE's global shortcut service");
        delete kglobalaccel;
        kglobalaccel = nullptr;
        choose(Route::CommandOnly);
        return;
    }
    connect(kglobalaccel, &KGlobalAccelHotKeys::sampleRequested, this, &DesktopHotKeys::sampleRequested);
    connect(kglobalaccel, &KGlobalAccelHotKeys::copyRequested, this, &DesktopHotKeys::copyRequested);
    choose(Route::KGlobalAccel);
}

void DesktopHotKeys::choose(Route route)
{
    chosen = route;
    emit routeChosen(route);
}

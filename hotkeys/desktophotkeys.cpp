// SPDX-License-Identifier: MIT
#include "desktophotkeys.h"

#include "hotkeylog.h"
#include "kglobalaccelhotkeys.h"
#include "portalhotkeys.h"

#include <QDBusConnection>

// Looks for a working route to the hotkeys, one service at a time: start() tries the portal,
// dropPortal() leaves it for KDE's service, and a failure there leaves Route::CommandOnly. Each
// step is taken in answer to a signal of the service being tried. A service that works goes
// through use(), which passes its requests on as this object's own signals, and every outcome ends
// in choose().
DesktopHotKeys::DesktopHotKeys(QObject *parent)
    : QObject(parent)
{
}

DesktopHotKeys::~DesktopHotKeys() = default;

void DesktopHotKeys::start()
{
    portal = new PortalHotKeys(QDBusConnection::sessionBus(), this);
    connect(portal, &PortalHotKeys::bound, this, [this] { use(portal, Route::Portal); });
    connect(portal, &PortalHotKeys::failed, this, [this](const QString &reason, bool timedOut) {
        if (timedOut)
            qCWarning(logHotKeys, "The desktop portal did not answer in time (%s): trying the next way to the hotkeys",
                      qPrintable(reason));
        else
            qCDebug(logHotKeys, "No hotkeys through the desktop portal (%s)", qPrintable(reason));
        dropPortal();
    });
    // This can come after bound: route() then keeps saying Portal until KDE's service has
    // answered.
    connect(portal, &PortalHotKeys::closed, this, [this] {
        qCWarning(logHotKeys, "The desktop closed the portal's global shortcuts session: trying the next way to the "
                              "hotkeys");
        dropPortal();
    });
    portal->start();
}

// Cutting every connection to this object also stops the forwarding set up by use(), and keeps a
// further signal of the portal from coming back here when the pointer is already null.
void DesktopHotKeys::dropPortal()
{
    // Not deleted here: it is still emitting the signal.
    portal->disconnect(this);
    portal->deleteLater();
    portal = nullptr;
    tryKGlobalAccel();
}

void DesktopHotKeys::tryKGlobalAccel()
{
    // Connected before start(), which can fail before it returns.
    kglobalaccel = new KGlobalAccelHotKeys(QDBusConnection::sessionBus(), this);
    connect(kglobalaccel, &KGlobalAccelHotKeys::registered, this, [this] { use(kglobalaccel, Route::KGlobalAccel); });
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

// Forwarding is in place before the route is announced, so a listener of routeChosen() can count
// on the requests arriving.
void DesktopHotKeys::use(ShortcutService *service, Route route)
{
    connect(service, &ShortcutService::sampleRequested, this, &DesktopHotKeys::sampleRequested);
    connect(service, &ShortcutService::copyRequested, this, &DesktopHotKeys::copyRequested);
    choose(route);
}

void DesktopHotKeys::choose(Route route)
{
    // Stored first, so that a slot that calls route() during the signal sees the new value.
    chosen = route;
    emit routeChosen(route);
}

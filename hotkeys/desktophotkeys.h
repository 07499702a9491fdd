// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

class KGlobalAccelHotKeys;
class PortalHotKeys;
class ShortcutService;

// The hotkeys where the desktop keeps global keys to itself (Wayland): the
// first route that works of the desktop portal's GlobalShortcuts and KDE's
// global shortcut service. Where neither works, only the command remains.
// When the desktop ends the portal's session, the next route takes over.
class DesktopHotKeys : public QObject
{
    Q_OBJECT

public:
    enum class Route { Pending, Portal, KGlobalAccel, CommandOnly };
    Q_ENUM(Route)

    explicit DesktopHotKeys(QObject *parent = nullptr);
    ~DesktopHotKeys() override;

    // Tries the routes in turn; ends in routeChosen(), and again when the
    // desktop ends the portal's session.
    void start();
    Route route() const { return chosen; }

signals:
    void routeChosen(DesktopHotKeys::Route route);
    void sampleRequested(uint row);
    void copyRequested(uint row);

private:
    void dropPortal();
    void tryKGlobalAccel();
    void use(ShortcutService *service, Route route);
    void choose(Route route);

    Route chosen = Route::Pending;
    PortalHotKeys *portal = nullptr;
    KGlobalAccelHotKeys *kglobalaccel = nullptr;
};

// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

// The six hotkeys through KDE's global shortcut service (org.kde.kglobalaccel
// on the session bus), which grabs keys for every program on Plasma, X11 or
// Wayland alike.
class KGlobalAccelHotKeys : public QObject
{
    Q_OBJECT

public:
    explicit KGlobalAccelHotKeys(const QDBusConnection &bus, QObject *parent = nullptr);
    // Sets the shortcuts inactive: the service stops reporting them, and keeps
    // what the user may have changed for the next start.
    ~KGlobalAccelHotKeys() override;

    // Registers the six with the service. False when the service is not
    // there or does not answer; what was registered by then is given back
    // with the object.
    bool registerAll();

    // The combinations the service would not grant (another program holds
    // them), as "Ctrl+1"; the others work.
    QStringList refused() const { return refusedKeys; }

signals:
    void sampleRequested(uint row);
    void copyRequested(uint row);

private slots:
    void onShortcutPressed(const QString &component, const QString &action, qlonglong timestamp);

private:
    QDBusConnection bus;
    QStringList registeredIds;
    QStringList refusedKeys;
};

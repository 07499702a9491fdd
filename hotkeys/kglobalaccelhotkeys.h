// SPDX-License-Identifier: MIT
#pragma once

#include "shortcutservice.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstddef>
#include <functional>

class QDBusMessage;

// The six hotkeys through KDE's global shortcut service (org.kde.kglobalaccel
// on the session bus), which grabs keys for every program on Plasma, X11 or
// Wayland alike.
class KGlobalAccelHotKeys : public ShortcutService
{
    Q_OBJECT

public:
    explicit KGlobalAccelHotKeys(const QDBusConnection &bus, QObject *parent = nullptr);
    // Sets the shortcuts inactive: the service stops reporting them, and keeps
    // what the user may have changed for the next start.
    ~KGlobalAccelHotKeys() override;

    // Registers the six with the service without waiting on it; ends in
    // registered() or failed(), once: failed when the service is not there,
    // refuses, or does not answer a call within kCallTimeoutMs. What was
    // registered by then is given back with the object.
    void start();

    // The combinations the service would not grant (another program holds
    // them), as "Ctrl+1"; the others work.
    QStringList refused() const { return refusedKeys; }

    static constexpr int kCallTimeoutMs = 3000;

signals:
    void registered();

private slots:
    void onShortcutPressed(const QString &component, const QString &action, qlonglong timestamp);

private:
    // Sends one call and hands its answer to then; a failed call ends the
    // registration.
    void call(const QString &method, const QVariantList &arguments, const char *what,
              std::function<void(const QDBusMessage &)> then);
    void registerAction(std::size_t index);
    void listen();

    QDBusConnection bus;
    QStringList registeredIds;
    QStringList refusedKeys;
};

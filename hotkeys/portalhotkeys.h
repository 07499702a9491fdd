// SPDX-License-Identifier: MIT
#pragma once

#include "portalrequest.h"
#include "shortcutservice.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QString>
#include <QVariantMap>

#include <functional>

// The six hotkeys through the desktop portal's GlobalShortcuts interface. It
// counts as working once the portal really binds at least one of the six: a
// back end may answer success and bind nothing, and a user may grant only
// some (those left out are reported, as on the other routes).
class PortalHotKeys : public ShortcutService
{
    Q_OBJECT

public:
    explicit PortalHotKeys(const QDBusConnection &bus, QObject *parent = nullptr);

    // Asks the portal for a session and the six shortcuts; ends in bound() or
    // failed(), once.
    void start();

    // How long the portal may take to answer a request: a desktop may ask the
    // user to confirm the shortcuts.
    static constexpr int kAnswerTimeoutMs = 30000;

signals:
    void bound();
    // The desktop ended the session after it was bound: no shortcut comes
    // through it any more.
    void closed();

private slots:
    void onActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong timestamp,
                     const QVariantMap &options);

private:
    // Sends a GlobalShortcuts request and hands its results to then once the
    // portal answered with success; anything else ends the binding.
    void request(const QString &method, const QVariantList &arguments, const QVariantMap &options,
                 std::function<void(const QVariantMap &)> then);
    void bindShortcuts();
    void takeBinding(const QVariantMap &results);

    QDBusConnection bus;
    PortalSession session;
    bool isBound = false;
};

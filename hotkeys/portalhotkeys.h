// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>

// The six hotkeys through the desktop portal's GlobalShortcuts interface. It
// counts as working only when the portal really binds all six: a back end may
// answer success and bind nothing.
class PortalHotKeys : public QObject
{
    Q_OBJECT

public:
    explicit PortalHotKeys(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PortalHotKeys() override;

    // Asks the portal for a session and the six shortcuts; ends in bound() or
    // failed(), once.
    void start();

signals:
    void bound();
    // timedOut: the portal took a call, or a request, and gave no answer in time.
    void failed(const QString &reason, bool timedOut);
    void sampleRequested(uint row);
    void copyRequested(uint row);

private slots:
    void onRequestResponse(uint response, const QVariantMap &results);
    void onActivated(const QDBusObjectPath &session, const QString &shortcutId, qulonglong timestamp,
                     const QVariantMap &options);

private:
    // Calls a portal method that answers through a Request object, and hands
    // its results to then.
    void request(const QString &method, const QVariantList &arguments, std::function<void(const QVariantMap &)> then);
    void bindShortcuts();
    void fail(const QString &reason, bool timedOut = false);

    QDBusConnection bus;
    QString sessionHandle;
    QString pendingRequestPath;
    std::function<void(const QVariantMap &)> pendingThen;
    // Bounds the wait for a request's answer.
    QTimer responseTimer;
    bool finished = false;
    bool isBound = false;
};

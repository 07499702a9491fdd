// SPDX-License-Identifier: MIT
#include "portalrequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <atomic>

QString portal::newToken()
{
    static std::atomic<uint> counter{0};
    return QStringLiteral("huesnap%1").arg(++counter);
}

PortalRequest::PortalRequest(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , bus(bus)
    , token(portal::newToken())
{
    // The request object is named after the caller's unique bus name.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    this->bus.connect(portal::service(), path, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::send(const QDBusMessage &call)
{
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, portal::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (call->isError()) {
            qWarning("The desktop portal refused %s: %s", qPrintable(token), qPrintable(call->error().message()));
            onResponse(Failed, {});
        }
    });
}

void PortalRequest::onResponse(uint response, const QVariantMap &results)
{
    if (done)
        return;
    done = true;
    bus.disconnect(portal::service(), path, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    emit answered(response, results);
}

void portal::readProperty(const QDBusConnection &bus, const QString &interface, const QString &name,
                          QObject *context, std::function<void(const QVariant &)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service(), objectPath(),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher *answer) {
                         answer->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *answer;
                         done(reply.isValid() ? reply.value().variant() : QVariant());
                     });
}

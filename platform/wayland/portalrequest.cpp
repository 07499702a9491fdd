// SPDX-License-Identifier: MIT
#include "portalrequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <atomic>

namespace {

constexpr int kPropertyTimeoutMs = 5000;

} // namespace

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
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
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

QVariant portal::property(const QDBusConnection &bus, const QString &interface, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service(), objectPath(),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPropertyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

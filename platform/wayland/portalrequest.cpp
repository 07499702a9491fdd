// SPDX-License-Identifier: MIT
#include "portalrequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

#include <QLoggingCategory>

#include <atomic>

// Each failed request says so; the caller's one warning says what it means.
Q_LOGGING_CATEGORY(lcPortal, "huesnap.portal")

QString portal::newToken()
{
    // Atomic, so that requests made on different threads still get different numbers; the first
    // token is huesnap1.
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
    // A unique name such as :1.42 has lost its colon above and becomes 1_42 here, as a dot may not
    // stand in an object path; the path then ends in /1_42/huesnap1.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    this->bus.connect(portal::service(), path, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::send(const QDBusMessage &call, int answerTimeoutMs)
{
    if (answerTimeoutMs > 0) {
        // With this as context, the timer's call lapses when the request is deleted first.
        QTimer::singleShot(answerTimeoutMs, this, [this] {
            if (done)
                return;
            qCInfo(lcPortal, "The desktop portal did not answer %s in time", qPrintable(token));
            onResponse(Failed, {});
        });
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, portal::kCallTimeoutMs), this);
    // A reply without error only means that the portal took the call; the answer itself still
    // comes through the Response signal.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (call->isError()) {
            qCInfo(lcPortal, "The desktop portal refused %s: %s", qPrintable(token),
                   qPrintable(call->error().message()));
            onResponse(Failed, {});
        }
    });
}

void PortalRequest::onResponse(uint response, const QVariantMap &results)
{
    // The signal, the time limit and a failed call all end here, and more than one may come: the
    // first wins, so answered() is emitted once.
    if (done)
        return;
    done = true;
    bus.disconnect(portal::service(), path, QStringLiteral("org.freedesktop.portal.Request"),
                   QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    // Last, with done already set: a receiver may let go of the request, and no member is touched
    // afterwards.
    emit answered(response, results);
}

void portal::readProperty(const QDBusConnection &bus, const QString &interface, const QString &name,
                          QObject *context, std::function<void(const QVariant &)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service(), objectPath(),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    // As a child of context the watcher goes with it, and done is then not called.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher *answer) {
                         answer->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *answer;
                         // An error, a timeout or a reply that is no variant gives an invalid
                         // QVariant. The type inside the variant is not checked here, so that is
                         // left to done.
                         done(reply.isValid() ? reply.value().variant() : QVariant());
                     });
}

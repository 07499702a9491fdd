// SPDX-License-Identifier: MIT
#include "portalrequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>

#include <atomic>

// Each failed request says so; the caller's one warning says what it means.
Q_LOGGING_CATEGORY(lcPortal, "huesnap.portal")

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Errors where no reply came, so the portal may still be working on the call. failLocally() then
// sends a Close as well; after any other error it does not.
bool isTimeOut(const QDBusError &error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout
        || error.type() == QDBusError::TimedOut;
}

// NoBlock sends the call without waiting for a reply, so destructors can use it; an error from
// Close goes unnoticed.
void callClose(const QDBusConnection &bus, const QString &path, const QString &interface)
{
    QDBusConnection(bus).call(
        QDBusMessage::createMethodCall(portal::service(), path, interface, QStringLiteral("Close")), QDBus::NoBlock);
}

} // namespace

QString portal::newToken()
{
    // A random part per process, as the portal asks; the count keeps the
    // tokens of this process apart.
    static const quint32 unguessable = QRandomGenerator::global()->generate();
    // Atomic, so two threads asking at once still get different numbers.
    static std::atomic<uint> counter{0};
    // With a random part of 0x1a2b the first token is "huesnap00001a2b_1", the next
    // "huesnap00001a2b_2".
    return QStringLiteral("huesnap%1_%2").arg(unguessable, 8, 16, QLatin1Char('0')).arg(++counter);
}

PortalRequest::PortalRequest(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , bus(bus)
    , token(portal::newToken())
{
    // The request object is named after the caller's unique bus name.
    QString sender = bus.baseService().mid(1);
    // A bus name of ":1.42" has lost its colon above and becomes "1_42" here, since an object path
    // element may not contain dots.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    this->bus.connect(portal::service(), path, kRequestInterface, QStringLiteral("Response"), this,
                      SLOT(onResponse(uint, QVariantMap)));
}

PortalRequest::~PortalRequest()
{
    cancel();
}

void PortalRequest::send(const QString &interface, const QString &method, const QVariantList &arguments,
                         QVariantMap options, int answerTimeoutMs)
{
    // Must be the token that path was built from, or the Response signal would come from an object
    // nobody listens to. It replaces any handle_token the caller had set.
    options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage call = QDBusMessage::createMethodCall(portal::service(), portal::objectPath(), interface, method);
    call.setArguments(QVariantList(arguments) << options);
    if (answerTimeoutMs > 0) {
        // Counts from the sending of the call, not from its acceptance. With this as the context,
        // the timer does nothing once the request is deleted.
        QTimer::singleShot(answerTimeoutMs, this, [this, method, answerTimeoutMs] {
            if (!done)
                failLocally(QStringLiteral("no answer to %1 within %2 s").arg(method).arg(answerTimeoutMs / 1000),
                            true);
        });
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, portal::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher *reply) {
        reply->deleteLater();
        // A successful reply needs no action, because the result comes through onResponse(). An
        // error is ignored when the request has already been answered, timed out or cancelled.
        if (reply->isError() && !done)
            failLocally(QStringLiteral("%1: %2").arg(method, reply->error().message()), isTimeOut(reply->error()));
    });
}

void PortalRequest::cancel()
{
    // An answered request has nothing left to close, so its destructor sends nothing.
    if (done)
        return;
    // Unsubscribing first keeps a Response already on its way from reaching answered().
    finish();
    callClose(bus, path, QStringLiteral("org.freedesktop.portal.Request"));
}

void PortalRequest::failLocally(const QString &why, bool noAnswer)
{
    qCInfo(lcPortal, "The desktop portal's request %s failed: %s", qPrintable(token), qPrintable(why));
    // Both fields are set before onResponse() emits, so that a handler of answered() can read
    // failure() and timedOut().
    failureText = why;
    gaveNoAnswer = noAnswer;
    // A request the portal may still hold is given up there too.
    if (noAnswer)
        callClose(bus, path, kRequestInterface);
    // Takes the same path as a real answer, so done also guards local failures and answered() is
    // emitted once at most.
    onResponse(Failed, {});
}

void PortalRequest::finish()
{
    done = true;
    bus.disconnect(portal::service(), path, kRequestInterface, QStringLiteral("Response"), this,
                   SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::onResponse(uint response, const QVariantMap &results)
{
    if (done)
        return;
    // Done is set before the signal, so a handler that calls cancel() sends no Close.
    finish();
    emit answered(response, results);
}

PortalSession::PortalSession(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , bus(bus)
{
}

PortalSession::~PortalSession()
{
    close();
}

bool PortalSession::adopt(const QVariantMap &createSessionResults)
{
    // The previous session ends even when the new answer turns out to hold no usable handle.
    close();
    // Older front ends give the handle as a string, newer ones as a path.
    const QVariant value = createSessionResults.value(QStringLiteral("session_handle"));
    const QString handle =
        value.userType() == qMetaTypeId<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path() : value.toString();
    // A missing handle reads as an empty string and fails here too.
    if (!handle.startsWith(portal::objectPath() + QStringLiteral("/session/")))
        return false;
    sessionHandle = handle;
    bus.connect(portal::service(), sessionHandle, kSessionInterface, QStringLiteral("Closed"), this,
                SLOT(onClosed(QVariantMap)));
    return true;
}

void PortalSession::close()
{
    if (sessionHandle.isEmpty())
        return;
    // A copy, because forget() clears the member before the Close call needs it.
    const QString closing = sessionHandle;
    forget();
    callClose(bus, closing, kSessionInterface);
}

void PortalSession::forget()
{
    // The disconnect needs the handle, so it is cleared only afterwards.
    bus.disconnect(portal::service(), sessionHandle, kSessionInterface, QStringLiteral("Closed"), this,
                   SLOT(onClosed(QVariantMap)));
    sessionHandle.clear();
}

void PortalSession::onClosed(const QVariantMap &)
{
    // Closed by the portal: there is nothing left to close.
    qCInfo(lcPortal, "The desktop portal closed the session %s", qPrintable(sessionHandle));
    // Before the signal, so a handler sees isOpen() as false and a session it adopts is not wiped
    // afterwards.
    forget();
    emit closed();
}

void portal::readProperty(const QDBusConnection &bus, const QString &interface, const QString &name,
                          QObject *context, std::function<void(const QVariant &)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service(), objectPath(),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << name;
    // The watcher belongs to context and is deleted with it, which keeps done from running later.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call, kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher *answer) {
                         answer->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *answer;
                         // An error, a time-out or a reply of another type all reach done as an
                         // invalid QVariant.
                         done(reply.isValid() ? reply.value().variant() : QVariant());
                     });
}

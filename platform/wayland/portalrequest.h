// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

// One xdg-desktop-portal request: a method call whose answer comes later as
// the Response signal of a request object. The signal is subscribed to before
// the call is sent, so that a quick answer is not missed.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    // The portal's own response codes.
    enum Response : uint { Success = 0, Cancelled = 1, Failed = 2 };

    PortalRequest(const QDBusConnection &bus, QObject *parent);

    // The handle_token option that names the request object; put it into the
    // call's options.
    QString handleToken() const { return token; }

    // Sends the call; answered() follows once, also when the call fails or
    // the portal does not take it within kCallTimeoutMs. An answer that may
    // wait on the user has no time limit (answerTimeoutMs 0); any other one
    // counts as failed when it has not come within answerTimeoutMs.
    void send(const QDBusMessage &call, int answerTimeoutMs = 0);

signals:
    void answered(uint response, const QVariantMap &results);

private slots:
    void onResponse(uint response, const QVariantMap &results);

private:
    QDBusConnection bus;
    QString token;
    QString path;
    bool done = false;
};

namespace portal {
inline const QString service() { return QStringLiteral("org.freedesktop.portal.Desktop"); }
inline const QString objectPath() { return QStringLiteral("/org/freedesktop/portal/desktop"); }
// A token for a request or session object that no other one of this process
// has used: a closed session's name may still be taken for a moment.
QString newToken();
// How long a portal may take to take a call (not to answer a request: that
// may wait on the user).
constexpr int kCallTimeoutMs = 5000;
// How long a request that asks the user nothing may take to be answered.
constexpr int kAnswerTimeoutMs = 10000;
// Reads a property of a portal interface without waiting, and hands it to
// done later (an invalid QVariant when the portal does not answer within
// kCallTimeoutMs); never after context is gone.
void readProperty(const QDBusConnection &bus, const QString &interface, const QString &name, QObject *context,
                  std::function<void(const QVariant &)> done);
} // namespace portal
